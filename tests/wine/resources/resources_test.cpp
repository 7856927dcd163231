// The resources of a built launcher executable, read back two ways: from the
// file's bytes (exact layout, ids, languages, stamps) and through the Windows
// API that Explorer and the loader use (icon lookup, version strings, the
// activation context made from the manifest).
//
// ctest names the executable and the settings it was built with:
//   VORNA_TEST_LAUNCHER             the executable (Linux path)
//   VORNA_TEST_APP_NAME_HEX         appName, its UTF-8 bytes in hex
//   VORNA_TEST_VERSION              version
//   VORNA_TEST_SUPPORT_ADDRESS_HEX  supportAddress, its UTF-8 bytes in hex
//   VORNA_TEST_OTHER_APP_NAME_HEX   appName and version of another build,
//   VORNA_TEST_OTHER_VERSION        which must show up nowhere in this one
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "pe_resources.h"
#include "resources/tray_icon.h"
#include "version_block.h"

namespace vorna::test {
namespace {

// Index i belongs to icon id i + 1, so 48 at index 3 is id 4. The loops below depend on this
// order.
constexpr int kSizes[] = {256, 128, 64, 48, 32, 24, 16};  // RT_ICON ids 1 to 7
constexpr std::uint16_t kNeutral = 0;
// 1033 is 0x0409, the language half of the string table key 040904b0 checked below.
constexpr std::uint16_t kEnglishUS = 1033;

// The maker's fixed entries.
constexpr char kCompany[] = "Vorna LLC";
// This is compared with the output of utf16To8, so the compiler has to store the sign as UTF-8,
// the bytes C2 A9.
constexpr char kCopyright[] = "Copyright \u00a9 Vorna LLC. All rights reserved.";
constexpr char kWebAddress[] = "https://vorna-accounting.example";

using Bytes = std::vector<std::uint8_t>;

// Copies unit by unit, which is enough because wchar_t has 16 bits on Windows; surrogate pairs
// stay as they are.
std::wstring wide(std::string_view s) {
  const std::u16string u = utf8To16(s);
  return {u.begin(), u.end()};
}

// Reads the variable in its wide form and returns UTF-8. An unset variable gives an empty string,
// the same as one that is set but empty.
std::string env(const char* name) {
  const wchar_t* v = _wgetenv(wide(name).c_str());
  return v ? utf16To8(std::u16string(v, v + wcslen(v))) : std::string();
}

// Takes two digits per byte, so 41C3B6 gives the three bytes 41, C3 and B6. A single digit left at
// the end is ignored, and empty input gives an empty string.
std::string fromHex(const std::string& hex) {
  std::string s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return s;
}

struct Settings {
  std::string appName, version, supportAddress;
  std::string otherAppName, otherVersion;
};

const Settings& settings() {
  // Read once, at the first call; later changes to the environment are not seen.
  static const Settings s{fromHex(env("VORNA_TEST_APP_NAME_HEX")), env("VORNA_TEST_VERSION"),
                          fromHex(env("VORNA_TEST_SUPPORT_ADDRESS_HEX")),
                          fromHex(env("VORNA_TEST_OTHER_APP_NAME_HEX")), env("VORNA_TEST_OTHER_VERSION")};
  return s;
}

// Removes spaces and tabs wherever they stand, not just at the ends: "My App" becomes "MyApp".
// Other white space stays.
std::string withoutBlanks(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\t'; });
  return s;
}

// The executable as Windows names it: Wine shows the Linux file system as Z:.
std::wstring exePath() {
  const std::string unixPath = env("VORNA_TEST_LAUNCHER");
  using ToDos = WCHAR*(CDECL*)(LPCSTR);
  // Looked up at run time because only Wine's kernel32 exports this function. Elsewhere the
  // pointer is null and the path is built by hand below.
  auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos != nullptr) {
    if (WCHAR* dos = toDos(unixPath.c_str())) {
      std::wstring path(dos);
      // Wine allocates the returned string on the process heap and leaves freeing it to the
      // caller, so it is copied into path first.
      HeapFree(GetProcessHeap(), 0, dos);
      return path;
    }
  }
  // Without an answer from Wine, /tmp/a.exe becomes Z:\tmp\a.exe.
  std::wstring path = L"Z:" + wide(unixPath);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

const Bytes& exeBytes() {
  // The file is read once and shared by the tests. If it cannot be opened the result is empty,
  // which readPeResources then reports as a missing MZ header.
  static const Bytes bytes = [] {
    std::ifstream in(exePath().c_str(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

const PeResources& pe() {
  static const PeResources res = [] {
    std::string why;
    auto r = readPeResources(exeBytes(), why);
    // The reason is recorded only in the test that calls pe() first. Later tests get the same
    // empty PeResources and fail through their own checks, such as a null result from find.
    if (!r) ADD_FAILURE() << "resources of the executable: " << why;
    return r.value_or(PeResources{});
  }();
  return res;
}

// Ignores the language and returns the first match in directory order. The pointer refers into the
// static result of pe(), so it stays valid for the whole run.
const PeResource* find(std::uint16_t type, const ResId& name) {
  for (const auto& r : pe().resources) {
    if (!r.type.isText && r.type.number == type && r.name.isText == name.isText &&
        r.name.number == name.number && r.name.text == name.text) {
      return &r;
    }
  }
  return nullptr;
}

// Both helpers leave the unused half at zero or empty, as readPeResources does, because find
// compares number and text alike.
ResId id(std::uint16_t n) { return {false, n, {}}; }
ResId named(std::u16string s) { return {true, 0, std::move(s)}; }

// These readers do not check the range, so a test has to assert the size of the data before using
// them.
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | std::uint32_t{le16(b, at + 2)} << 16; }
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The images of the tray icon, by size.
std::map<int, Bytes> trayImages() {
  const auto ico = resources::trayIcon();
  const Bytes b(ico.begin(), ico.end());
  std::map<int, Bytes> images;
  // An ICO file starts with a 6-byte header, with the image count at offset 4, followed by 16-byte
  // entries. Length and offset of an image stand at 8 and 12 in its entry.
  for (std::size_t i = 0; i < le16(b, 4); ++i) {
    const std::size_t e = 6 + 16 * i;
    // The width has only one byte, so 256 is stored as 0.
    const int size = b[e] == 0 ? 256 : b[e];
    const std::size_t length = le32(b, e + 8), offset = le32(b, e + 12);
    // Two images of one size would share a key and leave fewer than seven in the map, which the
    // caller's count check notices.
    images[size] = Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
                         b.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  return images;
}

bool contains(const Bytes& hay, const Bytes& needle) {
  // std::search finds an empty needle at the very start, so without the first test an empty tray
  // icon would count as present.
  return !needle.empty() && std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

Bytes utf8Bytes(std::string_view s) { return {s.begin(), s.end()}; }
Bytes utf16Bytes(std::string_view s) {
  Bytes b;
  for (char16_t c : utf8To16(s)) {
    // Low byte first, as the version block stores its text: "A" gives 41 00.
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

std::string xmlEscaped(std::string_view s) {
  std::string out;
  // One pass over the input, so the ampersands that the replacements bring in are not escaped
  // again.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// ---- the resource section, from the file's bytes ----

TEST(ResourceSection, HoldsTheIconsGroupVersionAndManifestWithTheirLanguages) {
  // Each resource becomes type/name/language: 3 is an icon, 14 an icon group, 16 the version and
  // 24 the manifest. A multiset keeps duplicates, so a resource that occurs twice fails the
  // comparison, while the order does not matter.
  std::multiset<std::string> have;
  for (const auto& r : pe().resources) {
    ASSERT_FALSE(r.type.isText);
    const std::string name = r.name.isText ? utf16To8(r.name.text) : std::to_string(r.name.number);
    have.insert(std::to_string(r.type.number) + "/" + name + "/" + std::to_string(r.language));
  }
  const std::multiset<std::string> want = {"3/1/0", "3/2/0", "3/3/0", "3/4/0", "3/5/0", "3/6/0", "3/7/0",
                                           "14/APP/0", "16/1/1033", "24/1/1033"};
  EXPECT_EQ(have, want);
}

TEST(ResourceSection, DirectoryTablesAndFileHeaderCarryNoStamps) {
  // Without this the loop would pass on an empty list, for instance when the file could not be
  // read.
  ASSERT_FALSE(pe().directories.empty());
  for (const auto& d : pe().directories) {
    EXPECT_EQ(d.characteristics, 0u);
    EXPECT_EQ(d.timeDateStamp, 0u);
    EXPECT_EQ(d.majorVersion, 0u);
    EXPECT_EQ(d.minorVersion, 0u);
  }
  EXPECT_EQ(pe().fileTimeDateStamp, 0u);
}

TEST(IconGroup, ListsTheSevenImagesLargestFirst) {
  const PeResource* group = find(14, named(u"APP"));
  ASSERT_NE(group, nullptr);
  const Bytes& g = group->data;
  // A 6-byte header and seven entries of 14 bytes make 6 + 98 = 104. The assertion also guards the
  // unchecked reads that follow.
  ASSERT_EQ(g.size(), 104u);
  EXPECT_EQ(le16(g, 0), 0);
  EXPECT_EQ(le16(g, 2), 1);
  EXPECT_EQ(le16(g, 4), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // The entries resemble those of an ICO file, but end in a 16-bit icon id where the file has a
    // 32-bit offset, hence 14 bytes instead of 16. The second entry starts at 6 + 14 = 20 and has
    // its id at 32.
    const std::size_t e = 6 + 14 * static_cast<std::size_t>(i);
    const int size = kSizes[i];
    const std::uint16_t iconId = le16(g, e + 12);
    EXPECT_EQ(iconId, i + 1);
    EXPECT_EQ(g[e], size == 256 ? 0 : size);
    EXPECT_EQ(g[e + 1], size == 256 ? 0 : size);
    EXPECT_EQ(g[e + 2], 0);
    EXPECT_EQ(g[e + 3], 0);
    EXPECT_EQ(le16(g, e + 4), 1);
    EXPECT_EQ(le16(g, e + 6), 32);
    const PeResource* image = find(3, id(iconId));
    ASSERT_NE(image, nullptr);
    // The group repeats the byte length of each image, so it has to change together with the
    // image.
    EXPECT_EQ(le32(g, e + 8), image->data.size());
  }
}

TEST(IconImages, ArePngFilesOfTheirSizeAndTheImagesOfTheTrayIcon) {
  const auto tray = trayImages();
  ASSERT_EQ(tray.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    const int size = kSizes[i];
    SCOPED_TRACE("image of " + std::to_string(size) + " pixels");
    const PeResource* image = find(3, id(static_cast<std::uint16_t>(i + 1)));
    ASSERT_NE(image, nullptr);
    const Bytes& png = image->data;
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, fields 13, checksum 4.
    // That covers the reads up to byte 25 below.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // PNG stores its numbers high byte first, unlike the Windows structures around it.
    EXPECT_EQ(be32(png, 16), static_cast<std::uint32_t>(size));  // IHDR width
    EXPECT_EQ(be32(png, 20), static_cast<std::uint32_t>(size));  // height
    EXPECT_EQ(png[24], 8);                                       // bit depth
    EXPECT_EQ(png[25], 6);                                       // RGBA
    ASSERT_EQ(tray.count(size), 1u);
    // The icon resource and the tray icon must hold identical bytes, not just the same picture.
    EXPECT_EQ(png, tray.at(size));
  }
}

TEST(IconImages, TheExecutableCarriesTheTrayIconAsData) {
  const auto ico = resources::trayIcon();
  // Looks for the whole ICO file as one unbroken run. The separate icon resources cannot satisfy
  // this, because the ICO header and entries are not among them.
  EXPECT_TRUE(contains(exeBytes(), Bytes(ico.begin(), ico.end())));
}

TEST(VersionBlock, FixedPartFollowsTheVersion) {
  const PeResource* res = find(16, id(1));
  ASSERT_NE(res, nullptr);
  std::string why;
  const auto root = readVersionBlock(res->data, why);
  ASSERT_TRUE(root) << why;
  EXPECT_EQ(root->key, u"VS_VERSION_INFO");
  EXPECT_EQ(root->type, 0);
  // 52 bytes are the 13 double words compared below; the assertion keeps those reads inside the
  // value.
  ASSERT_EQ(root->valueLength, 52);
  const Bytes& f = root->value;
  const std::string& v = settings().version;
  const std::uint32_t major = static_cast<std::uint32_t>(std::stoul(v.substr(0, v.find('.'))));
  const std::uint32_t minor = static_cast<std::uint32_t>(std::stoul(v.substr(v.find('.') + 1)));
  // Version 3.7 gives 3 << 16 | 7 = 0x00030007, the high double word of a four-part version. The
  // low one is zero, for the .0.0 that the version strings add.
  const std::uint32_t ms = major << 16 | minor;
  // In the order of VS_FIXEDFILEINFO. ms stands twice because file version and product version
  // agree, and the last two zeros are the file date, so the block carries no build time.
  const std::uint32_t want[13] = {0xFEEF04BD, 0x00010000, ms, 0, ms, 0, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(le32(f, 4 * i), want[i]) << "double word " << i;
}

TEST(VersionBlock, StringTableHoldsTheKeysInOrderWithTerminatedValues) {
  const PeResource* res = find(16, id(1));
  ASSERT_NE(res, nullptr);
  std::string why;
  const auto root = readVersionBlock(res->data, why);
  ASSERT_TRUE(root) << why;
  const VersionNode* info = root->child(u"StringFileInfo");
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->children.size(), 1u);
  const VersionNode& table = info->children[0];
  EXPECT_EQ(table.key, u"040904b0");
  const Settings& s = settings();
  // Compared by index, so the order of this list is part of what is tested, not only the keys and
  // values.
  const std::pair<std::u16string, std::string> want[] = {
      {u"Comments", std::string(kWebAddress) + " - " + s.supportAddress},
      {u"CompanyName", kCompany},
      {u"FileDescription", s.appName},
      {u"FileVersion", s.version + ".0.0"},
      {u"InternalName", withoutBlanks(s.appName)},
      {u"LegalCopyright", kCopyright},
      {u"OriginalFilename", s.appName + ".exe"},
      {u"ProductName", s.appName},
      {u"ProductVersion", s.version},
  };
  ASSERT_EQ(table.children.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const VersionNode& entry = table.children[i];
    EXPECT_EQ(entry.key, want[i].first);
    EXPECT_EQ(entry.type, 1);
    EXPECT_EQ(utf16To8(entry.text()), want[i].second);
    const std::u16string text = utf8To16(want[i].second);
    // valueLength counts UTF-16 units, while value holds bytes. "3.7" has 3 units, so the length
    // is 4 and the value has 8 bytes, the last two zero.
    EXPECT_EQ(entry.valueLength, text.size() + 1) << "the length counts the terminating zero";
    ASSERT_EQ(entry.value.size(), 2 * (text.size() + 1));
    EXPECT_EQ(le16(entry.value, entry.value.size() - 2), 0);
  }
}

TEST(VersionBlock, TranslationIsEnglishUnicode) {
  const PeResource* res = find(16, id(1));
  ASSERT_NE(res, nullptr);
  std::string why;
  const auto root = readVersionBlock(res->data, why);
  ASSERT_TRUE(root) << why;
  const VersionNode* var = root->child(u"VarFileInfo");
  ASSERT_NE(var, nullptr);
  ASSERT_EQ(var->children.size(), 1u);
  EXPECT_EQ(var->children[0].key, u"Translation");
  // Two 16-bit words, low byte first: language 0x0409 and code page 0x04B0. They have to match the
  // string table's key, 040904b0, since readers build that key from them.
  EXPECT_EQ(var->children[0].value, (Bytes{0x09, 0x04, 0xB0, 0x04}));
}

std::string expectedManifest() {
  const Settings& s = settings();
  // The result is compared byte for byte, so indentation, line ends and the final line feed all
  // count. The identity's name loses its blanks while the description keeps them: "My App" gives
  // VornaLLC.MyApp and "My App". Both are escaped because the application name may hold characters
  // that XML reserves.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <assemblyIdentity type=\"win32\" name=\"" + xmlEscaped("VornaLLC." + withoutBlanks(s.appName)) +
         "\" version=\"" + s.version + ".0.0\" processorArchitecture=\"*\"/>\n"
         "  <description>" + xmlEscaped(s.appName) + "</description>\n"
         R"(  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">system</dpiAwareness>
    </windowsSettings>
  </application>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
</assembly>
)";
}

TEST(Manifest, IsTheExpectedUtf8TextWithLineFeeds) {
  const PeResource* res = find(24, id(1));
  ASSERT_NE(res, nullptr);
  const std::string text(res->data.begin(), res->data.end());
  // With position 0, rfind can match only at the start, so this tests for a prefix. The text
  // itself begins at the XML declaration.
  EXPECT_NE(text.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte-order mark";
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text, expectedManifest());
}

TEST(OtherSettings, ShowUpNowhereInTheVersionBlockOrManifest) {
  const Settings& s = settings();
  // One of the two settings is enough to run the test; the loop leaves out whichever is empty.
  if (s.otherAppName.empty() && s.otherVersion.empty()) GTEST_SKIP() << "no other build to compare with";
  const PeResource* version = find(16, id(1));
  const PeResource* manifest = find(24, id(1));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(manifest, nullptr);
  for (const std::string& old : {s.otherAppName, withoutBlanks(s.otherAppName), s.otherVersion + ".0"}) {
    // An empty version leaves just ".0", which occurs in the .0.0 of this build's own version and
    // would fail the test for no reason.
    if (old.empty() || old == ".0") continue;
    SCOPED_TRACE(old);
    // The version block holds UTF-16 and the manifest UTF-8, so each needs its own form of the
    // text. The manifest is also searched for the escaped form, since a name with an ampersand
    // would appear there only in that form.
    EXPECT_FALSE(contains(version->data, utf16Bytes(old)));
    EXPECT_FALSE(contains(manifest->data, utf8Bytes(old)));
    EXPECT_FALSE(contains(manifest->data, utf8Bytes(xmlEscaped(old))));
  }
}

// ---- the same resources, as Windows reads them ----

struct Module {
  HMODULE h = nullptr;
  // Loaded as data, so none of the executable's code runs and its imports are not resolved. On
  // failure h is null, which the tests assert before they ask for resources.
  explicit Module(const std::wstring& path)
      : h(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Module() {
    if (h) FreeLibrary(h);
  }
  // The destructor frees the handle, so a copy would free it a second time.
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Returns a copy, which stays valid after the module is freed. A resource that is not found
  // gives an empty result, so callers check for that.
  Bytes resource(LPCWSTR type, LPCWSTR name, WORD language) const {
    HRSRC r = FindResourceExW(h, type, name, language);
    if (!r) return {};
    const auto* p = static_cast<const std::uint8_t*>(LockResource(LoadResource(h, r)));
    return p ? Bytes(p, p + SizeofResource(h, r)) : Bytes{};
  }
};

TEST(Windows, FindsTheIconGroupAndPicksTheImageForEachSize) {
  const Module m(exePath());
  ASSERT_NE(m.h, nullptr) << GetLastError();
  Bytes group = m.resource(RT_GROUP_ICON, L"APP", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  ASSERT_EQ(group.size(), 104u);
  for (int i = 0; i < 7; ++i) {
    const int size = kSizes[i];
    SCOPED_TRACE("image of " + std::to_string(size) + " pixels");
    // Windows chooses among the group's entries by size and returns an icon id. Asking for 48 by
    // 48 must give id 4, so no neighbouring size may be picked.
    EXPECT_EQ(LookupIconIdFromDirectoryEx(group.data(), TRUE, size, size, LR_DEFAULTCOLOR), i + 1);
    Bytes png = m.resource(RT_ICON, MAKEINTRESOURCEW(i + 1), kNeutral);
    ASSERT_FALSE(png.empty());
    // 0x00030000 is the icon format version that this function requires. TRUE asks for an icon
    // rather than a cursor.
    HICON icon = CreateIconFromResourceEx(png.data(), static_cast<DWORD>(png.size()), TRUE, 0x00030000, size,
                                          size, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, size);
    // GetIconInfo creates both bitmaps anew for the caller, so they are deleted separately from
    // the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(Windows, ShowsTheVersionStringsInEnglish) {
  const std::wstring path = exePath();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  // The value points into block, so the text is copied out before it is returned. A missing key
  // gives a marker text instead of an empty string, which sets it apart from a key with an empty
  // value when a comparison fails.
  auto query = [&](const std::wstring& key) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars) || !value) {
      return std::string("<absent>");
    }
    return utf16To8(std::u16string(value, value + wcslen(value)));
  };
  const Settings& s = settings();
  const std::wstring table = L"\\StringFileInfo\\040904b0\\";
  EXPECT_EQ(query(table + L"FileDescription"), s.appName);
  EXPECT_EQ(query(table + L"ProductName"), s.appName);
  EXPECT_EQ(query(table + L"InternalName"), withoutBlanks(s.appName));
  EXPECT_EQ(query(table + L"OriginalFilename"), s.appName + ".exe");
  EXPECT_EQ(query(table + L"FileVersion"), s.version + ".0.0");
  EXPECT_EQ(query(table + L"ProductVersion"), s.version);
  EXPECT_EQ(query(table + L"CompanyName"), kCompany);
  EXPECT_EQ(query(table + L"LegalCopyright"), kCopyright);
  EXPECT_EQ(query(table + L"Comments"), std::string(kWebAddress) + " - " + s.supportAddress);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // A single backslash asks for the fixed part of the block rather than for a string.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), std::stoul(s.version.substr(0, s.version.find('.'))));
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), std::stoul(s.version.substr(s.version.find('.') + 1)));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  // For this binary value the length is in bytes: two words of 2 bytes each.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04B0);
}

TEST(Windows, MakesAnActivationContextFromTheManifest) {
  const Module m(exePath());
  ASSERT_NE(m.h, nullptr);
  // Finding both under English confirms the languages through the system's own lookup.
  EXPECT_FALSE(m.resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID, kEnglishUS).empty());
  EXPECT_FALSE(m.resource(RT_VERSION, MAKEINTRESOURCEW(1), kEnglishUS).empty());

  const std::wstring path = exePath();
  ACTCTXW ctx{};
  ctx.cbSize = sizeof ctx;
  // The name field is read only when this flag is set. It makes Windows take the manifest from the
  // resource in lpSource.
  ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  // ctx keeps only the pointer, so the path lives in a named variable until the context has been
  // created.
  ctx.lpSource = path.c_str();
  ctx.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  HANDLE h = CreateActCtxW(&ctx);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "the manifest was not accepted: " << GetLastError();

  // The identity as the system's manifest parser read it. Wine hands the
  // name back with its character references as written, so the name itself
  // is compared in the manifest's text above.
  DWORD index = 1;
  SIZE_T needed = 0;
  // With no buffer this call only reports the size needed, so its result is not checked. The
  // second call fills a buffer of that size.
  QueryActCtxW(0, h, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0, &needed);
  std::vector<std::uint8_t> buffer(needed);
  ASSERT_TRUE(QueryActCtxW(0, h, &index, AssemblyDetailedInformationInActivationContext, buffer.data(),
                           buffer.size(), &needed))
      << GetLastError();
  // The strings that info points to lie in buffer as well, so buffer must outlive their use.
  const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
  const wchar_t* encoded = info->lpAssemblyEncodedAssemblyIdentity;
  ASSERT_NE(encoded, nullptr);
  const std::string identity = utf16To8(std::u16string(encoded, encoded + wcslen(encoded)));
  // Only the start is compared, because the rest of the name may come back with its escapes still
  // in place.
  EXPECT_EQ(identity.rfind("VornaLLC.", 0), 0u) << identity;
  EXPECT_NE(identity.find("version=\"" + settings().version + ".0.0\""), std::string::npos) << identity;
  EXPECT_NE(identity.find("type=\"win32\""), std::string::npos) << identity;
  ReleaseActCtx(h);
}

}  // namespace
}  // namespace vorna::test
