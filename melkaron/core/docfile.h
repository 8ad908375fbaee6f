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

// A file of exactly kDocumentFileSize bytes with the signature "ORVE" whose
// model, effect type, selection and every value are in range: the record is
// reset (InitData) and takes the stored fields in file order. Any other file
// is refused with kUnexpectedFileFormat and its faults, and the record stays
// as it was. The caller then recalls the preset and refreshes the panel.
FileResult decodeDocument(const QByteArray& data, CQVDATA& record);

FileResult saveDocument(const QString& path, const CQVDATA& record);
FileResult loadDocument(const QString& path, CQVDATA& record);

}  // namespace melkaron
