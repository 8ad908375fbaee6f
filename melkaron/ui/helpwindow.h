// The program's own help: the manual shipped inside the program, shown in
// a window of its own beside the main window.
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace melkaron {

class HelpWindow : public QWidget {
    Q_OBJECT

public:
    using QWidget::show;
    // Opens the window, or brings the open one to the front, in the current
    // language. parent: a window of the program (it keeps the help above
    // itself and closes it when it goes); null gives a window of its own.
    static HelpWindow* show(QWidget* parent);
    // The open window, if any.
    static HelpWindow* current();

    // The manual of the language: "qrc:/help/manual_en.html" or "..._zh.html".
    static QString manualSource(bool english);

    QTextBrowser* browser() const { return m_browser; }
    bool english() const { return m_english; }

private:
    explicit HelpWindow(QWidget* parent);
    void showLanguage(bool english);

    QTextBrowser* m_browser;
    QPushButton* m_back;
    QPushButton* m_contents;
    QPushButton* m_close;
    bool m_english = false;
    bool m_loaded = false;
};

}  // namespace melkaron
