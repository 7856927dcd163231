#pragma once
// Figures of another process under Wine, read the ways that work there:
// Wine's GetProcessHandleCount, GetGuiResources and GetProcessTimes give 0 or
// stand still for a process other than the caller, so handles come from the
// system's handle list, GDI objects from the process's own GDI handle table,
// and CPU time and memory from the Linux process that runs it.
#include <windows.h>

#include <string>

namespace vorna::bench {

// The Linux process that runs a Windows program, as Z:\proc\<pid>, found by
// its command line (Wine shows the Windows image path there); empty when
// none runs. With several processes of one image, the one found is any.
std::string linuxProc(const std::string& exe);
// A number from /proc/<pid>/status, such as "Threads" or "RssAnon" (in kB);
// -1 when it cannot be read.
double statusValue(const std::string& proc, const char* key);
// User and system time of the Linux process, all its threads, in ms.
double cpuMs(const std::string& proc);

// The process's handles (NtQuerySystemInformation, SystemHandleInformation).
int handleCount(DWORD pid);
// Live GDI objects of the process, stock objects left out (its GDI handle
// table, which the PEB points to); -1 when it cannot be read.
int gdiObjects(HANDLE process);
// Windows of the process: top-level ones and all their descendants.
int windowCount(DWORD pid);
// The process's committed private memory as Windows sees it (its heaps,
// stacks and VirtualAlloc blocks), in KiB: what a leak of the program's own
// grows. Memory that Wine's Linux side allocates for itself is not in it.
double privateCommitKiB(HANDLE process);
// Threads of the process as Windows counts them.
int threadCount(DWORD pid);

}  // namespace vorna::bench
