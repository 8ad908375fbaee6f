// Qt's own texts (standard buttons, file dialogs) in the program's language.
#pragma once

namespace melkaron {

// Installs Qt's Chinese translation unless english, replacing the one an
// earlier call installed. Without the translation files Qt stays English.
void applyQtTranslations(bool english);

}  // namespace melkaron
