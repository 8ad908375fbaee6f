#include "melkaron/core/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

namespace melkaron {

namespace {

// GBK lead bytes; a lead byte always starts a two-byte character.
bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

qsizetype boundedLength(const char* bytes, qsizetype maxLen) {
    if (!bytes || maxLen <= 0) return 0;
    const void* nul = std::memchr(bytes, 0, static_cast<size_t>(maxLen));
    return nul ? static_cast<const char*>(nul) - bytes : maxLen;
}

bool isAscii(const char* bytes, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    }
    return true;
}

bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool gbkCodecWorks() {
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    if (!decoder.isValid() || !encoder.isValid()) return false;
    const QString sample = QStringLiteral("\u97f3\u4e50");  // 音乐
    const QByteArray bytes = encoder.encode(sample);
    return bytes == QByteArray("\xd2\xf4\xc0\xd6") && decoder.decode(bytes) == sample;
}

QString fromGbk(const char* bytes) {
    if (!bytes) return {};
    return fromGbk(QByteArray(bytes));
}

QString fromGbk(const char* bytes, qsizetype maxLen) {
    return fromGbk(QByteArray(bytes, boundedLength(bytes, maxLen)));
}

QString fromGbk(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray text = nul < 0 ? bytes : bytes.left(nul);
    // GBK's single bytes are ASCII: no converter needed (most texts, and
    // the start-up converts hundreds of them).
    if (isAscii(text.constData(), text.size())) return QString::fromLatin1(text);
    // Stateless: a character cut off at the end of a field is dropped, not
    // kept waiting for a next call that never comes.
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder.decode(text);
}

QByteArray toGbk(const QString& text) {
    if (isAscii(text)) return text.toLatin1();
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QByteArray toGbk(const QString& text, qsizetype maxBytes) {
    QByteArray bytes = toGbk(text);
    if (maxBytes <= 0) return {};
    if (bytes.size() <= maxBytes) return bytes;
    qsizetype end = 0;
    while (end < bytes.size()) {
        const qsizetype width = isLeadByte(static_cast<unsigned char>(bytes[end])) ? 2 : 1;
        if (end + width > maxBytes) break;
        end += width;
    }
    bytes.truncate(end);
    return bytes;
}

void copyGbkToField(const QString& text, char* field, qsizetype fieldSize) {
    if (!field || fieldSize <= 0) return;
    const QByteArray bytes = toGbk(text, fieldSize - 1);
    std::memset(field, 0, static_cast<size_t>(fieldSize));
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace melkaron
