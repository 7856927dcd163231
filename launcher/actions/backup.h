#pragma once
// Backup of the books into the user's Documents folder.

namespace vorna {

// Makes one backup and tells the user the outcome; returns when the user has
// closed the last message box.
void backup();

}  // namespace vorna
