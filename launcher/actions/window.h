#pragma once
// The program window: the server's page in Edge or Chrome in application
// mode, else in the default web browser.
#include <string>
#include <string_view>

namespace vorna {

// The full path of the browser to use, or empty text when none is installed.
std::string findAppBrowser();

// Opens url() as the program window; returns without waiting for it.
void openWindow();

// Hands a web address or a folder to the shell's "open" verb.
void shellOpen(std::string_view target);

}  // namespace vorna
