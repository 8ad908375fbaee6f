// The document file (".dm"): a snapshot of the record's live state.
#pragma once

#include <QByteArray>
#include <QString>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kDocumentFileSize = 962;

// The framework's text for a document file that ends too early.
inline const char kUnexpectedFileFormat[] = "Unexpected file format.";

QByteArray encodeDocument(const CQVDATA& record);

// Resets the record (InitData) and restores the stored fields in file order.
// A file that ends early stops the load at the missing field, leaving the
// defaults plus what was read, and reports kUnexpectedFileFormat. A wrong
// signature resets the record again, keeping only the stored fields that
// InitData leaves alone (model, unit_addr, the option bytes, mic_eq_freq[0]);
// that load still succeeds silently; check (optional) tells whether the
// signature matched. An effsub_sel outside 0..50 is clamped into that range.
// The caller then recalls the preset and refreshes the panel.
FileResult decodeDocument(const QByteArray& data, CQVDATA& record, FileCheck* check = nullptr);

FileResult saveDocument(const QString& path, const CQVDATA& record);
// Reads at most kDocumentFileSize bytes; anything after them is ignored.
FileResult loadDocument(const QString& path, CQVDATA& record, FileCheck* check = nullptr);

}  // namespace melkaron
