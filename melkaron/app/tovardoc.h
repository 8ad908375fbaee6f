// The document: owns the program's one device-state record for the whole run
// and reads and writes it as a ".dm" document file.
#pragma once

#include <QString>

#include "senlink/senlink.h"

class CTovarDoc {
public:
    CTovarDoc();

    CQVDATA& data() { return m_data; }
    const CQVDATA& data() const { return m_data; }

    // A new document holds the factory state.
    void newDocument();
    // Loads a ".dm" file by the load rules, then asks the unit to recall the
    // loaded current preset. False with a message for the user on failure.
    bool open(const QString& path, QString* error);
    // Writes the whole file or nothing.
    bool save(const QString& path, QString* error);

    QString path() const { return m_path; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

private:
    CQVDATA m_data;
    QString m_path;
    QString m_title;
};
