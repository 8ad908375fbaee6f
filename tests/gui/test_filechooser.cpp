// The save dialog adds the default extension before it asks about an
// existing file, so the question names the file that would be replaced.
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "melkaron/ui/filechooser.h"

using namespace melkaron;

// Drives the save path of chooseFile through the real file dialog, and then through a substitute
// chooser installed with setFileChooser.
class FileChooserTest : public QObject {
    Q_OBJECT

private slots:
    // The file song.dm exists with the content "old". The name "song" is typed without its
    // extension and then accepted. The dialog must ask about song.dm, not about "song". The answer
    // is No, and then the dialog is cancelled.
    void existingNameWithoutExtensionIsAskedAbout() {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("song.dm"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();

        QString question;
        bool asked = false;
        // The timer is armed before chooseFile because chooseFile blocks in the modal dialog. The
        // lambda runs from inside the dialog's own event loop, once the dialog is the active modal
        // widget.
        QTimer::singleShot(200, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            // The request's suffix "dm" turns this into song.dm, which exists, so only adding the
            // extension first can raise the question.
            name->setText(QStringLiteral("song"));
            // The question comes up as a modal box of its own.
            QTimer::singleShot(200, [&, dialog] {
                // If no message box is active after 200 ms, asked stays false and the test fails
                // at the QVERIFY(asked) check.
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box) {
                    asked = true;
                    question = box->text();
                    box->button(QMessageBox::No)->click();
                }
                // Rejecting the dialog shortly after No is clicked makes chooseFile return with
                // nothing chosen.
                QTimer::singleShot(100, dialog, &QFileDialog::reject);
            });
            // Accept is queued so it runs after this lambda returns and the inner timer is armed.
            // The inner timer then fires inside the message box's own modal loop.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        FileRequest request;
        request.save = true;
        request.title = QStringLiteral("Save As");
        request.filter = QStringLiteral("Melkaron Files(*.dm)");
        request.suffix = QStringLiteral("dm");
        // The suggested name differs from song.dm, so only the typed name can produce the question
        // about song.dm.
        request.suggested = dir.filePath(QStringLiteral("other.dm"));
        const QString chosen = chooseFile(nullptr, request);
        QVERIFY(asked);
        QVERIFY2(question.contains(QStringLiteral("song.dm")), qPrintable(question));
        // "No" to the question, then Cancel: nothing chosen, the file kept.
        QVERIFY(chosen.isEmpty());
        // The file is reopened and read back to show that the No answer left its content
        // untouched.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
    }

    // With a substitute chooser, "/tmp/backup" gains ".mf" only for a save request. The open
    // request gets the answer back as given.
    void answerOfAChooserGetsTheExtension() {
        setFileChooser([](const FileRequest&) { return QStringLiteral("/tmp/backup"); });
        FileRequest request;
        request.save = true;
        request.suffix = QStringLiteral("mf");
        QCOMPARE(chooseFile(nullptr, request), QStringLiteral("/tmp/backup.mf"));
        request.save = false;
        QCOMPARE(chooseFile(nullptr, request), QStringLiteral("/tmp/backup"));
        // Passing nullptr removes the substitute so it does not carry into later tests.
        setFileChooser(nullptr);
    }
};

QTEST_MAIN(FileChooserTest)
#include "test_filechooser.moc"
