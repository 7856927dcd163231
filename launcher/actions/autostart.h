#pragma once
// Start with Windows: the launcher's value under the per-user Run key.

namespace vorna {

// True when the Run value is present as text (REG_SZ or REG_EXPAND_SZ).
bool autoStartOn();

// Writes the Run value ("<exe path>" --background) or deletes it. Every
// failure passes without a word.
void setAutoStart(bool on);

}  // namespace vorna
