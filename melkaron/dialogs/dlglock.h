// The lock dialog (218): the password for locking, confirming or unlocking
// the unit's front panel, and for locking the items to lock. The caller
// runs the lock or unlock and shows its messages.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <cstdint>

#include "melkaron/core/unitflows.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgLock : public QDialog {
    Q_OBJECT

public:
    enum {
        IDD = 218,
        IDC_PASSWORD = 1090,
        IDC_MIC_GROUP = 1161,
        IDC_MUSIC_GROUP = 1162,
    };
    enum Mode { Lock = 0, Confirm = 1, Unlock = 2 };
    static constexpr int kPasswordLength = 4;  // what the unit compares
    static constexpr int kMicBits =
        melkaron::kLockMicBits;  // MICVOL..MICEFFECT, bits 0..4 of byte 0
    static constexpr int kMusicBits =
        melkaron::kLockMusicBits;  // MUSVOL..MUSPITCH, bits 0..3 of byte 1
    static constexpr int kLockBits = kMicBits + kMusicBits;

    // lockMaskUnit: two lock bytes (MIC, MUSIC). In Lock mode the boxes
    // start from them and OK writes the checked ones back, keeping the bits
    // no box shows; the other modes leave them alone.
    CDlgLock(int mode, uint8_t (&lockMaskUnit)[2], QWidget* parent = nullptr);
    ~CDlgLock() override;

    // The mode the dialog was opened in.
    int mode() const { return m_mode; }
    // The entered password as the unit takes it: at most 4 letters or digits.
    QByteArray password() const;

    // The name of lock bit i (0..8: MICVOL..MUSPITCH).
    static const char* bitName(int i);
    QCheckBox* bitBox(int i) const { return m_bits[i]; }
    QLineEdit* passwordEdit() const { return m_password; }
    QGroupBox* micGroup() const { return m_micGroup; }
    QGroupBox* musicGroup() const { return m_musicGroup; }
    QPushButton* okButton() const { return m_ok; }

    void accept() override;

private:
    int m_mode;
    uint8_t (&m_masks)[2];
    QLineEdit* m_password;
    QGroupBox* m_micGroup;
    QGroupBox* m_musicGroup;
    QCheckBox* m_bits[kLockBits];
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
