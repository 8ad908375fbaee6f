// The program's localised texts. Every text goes through Senlink's loader:
// loadText(n) loads id ver_lang x 1000 + n, n being the Chinese number.
#pragma once

#include <QString>

namespace melkaron {

// Texts of our own, beyond the unit's table (Chinese number; English + 1000).
constexpr int kTextPortDevice = 1600;  // label of the device path in the RS232 dialog

// Hands the program's string table (both languages, GBK) to Senlink. Once,
// before any text is loaded.
void registerTexts();

// Text n (1100..1559) in the current language.
QString loadText(int n);
// Text n in the given language, whatever ver_lang says.
QString textIn(int n, bool english);

bool isEnglish();

}  // namespace melkaron
