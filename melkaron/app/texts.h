// The program's localised texts. Every text goes through Senlink's loader:
// Text(n) loads id ver_lang x 1000 + n, n being the Chinese number.
#pragma once

#include <QString>

namespace melkaron {

// Texts of our own, beyond the unit's table (Chinese number; English + 1000).
constexpr int kTextPortDevice = 1600;  // label of the device path in the RS232 dialog

// Hands the program's string table (both languages, GBK) to Senlink. Once,
// before any text is loaded.
void RegisterTexts();

// Text n (1100..1559) in the current language.
QString Text(int n);

bool IsEnglish();

}  // namespace melkaron
