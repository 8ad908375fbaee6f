// Whole-file reads and writes for the file-format tests.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>
#include <memory>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// A copy of the whole record, padding included (the record's assignment
// copies it as one block), to compare byte for byte after a refused load.
inline std::unique_ptr<CQVDATA> snapshot(const CQVDATA& d) {
    auto copy = std::make_unique<CQVDATA>();
    *copy = d;
    return copy;
}

inline bool sameRecord(const CQVDATA& a, const CQVDATA& b) {
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof a) == 0;
}

// A file that must be refused: its first fault names the value `member`,
// or (member null) is the file's size or mark.
struct RefusalCase {
    const char* what;
    QByteArray file;
    const char* member;
};

// The file with a little-endian 32-bit value at `offset`.
inline QByteArray withInt32(QByteArray file, int offset, int32_t value) {
    for (int i = 0; i < 4; ++i)
        file[offset + i] = static_cast<char>((uint32_t(value) >> (8 * i)) & 0xFF);
    return file;
}

// A load refused as a format error of `kind`: its first fault names the value
// `member`, or (member null) is the file's size or mark; the record is as it
// was.
inline void expectRefused(const FileResult& r, FileKind kind, const char* member,
                          const CQVDATA& before, const CQVDATA& after, const char* what) {
    EXPECT_EQ(r.error, FileResult::Error::Format) << what;
    EXPECT_EQ(r.kind, kind) << what;
    ASSERT_FALSE(r.faults.isEmpty()) << what;
    if (member) {
        EXPECT_EQ(r.faults[0].member, QString::fromLatin1(member)) << what;
        EXPECT_TRUE(r.detail.contains(QString::fromLatin1(member))) << what;
    } else {
        EXPECT_NE(r.faults[0].kind, FileFault::Kind::Value) << what;
    }
    EXPECT_TRUE(sameRecord(before, after)) << what;
}

// A memory image every check accepts, different for each variant: programs
// in the even slots, the odd ones empty.
inline QByteArray validMemoryImage(int variant = 0) {
    QByteArray image(kMemoryImageSize, '\0');
    auto record = std::make_unique<CQVDATA>();
    for (int slot = 0; slot < kProgramSlots; slot += 2) {
        record->center_delay = (slot + variant) % 43;
        record->eff_ratio = (slot + variant) % 21;
        record->effsub_val[0] = (slot * 3 + variant) % 101;
        char* block = image.data() + slot * kMemoryBlockSize;
        block[0] = static_cast<char>(slot);
        block[1] = 1;
        record->EncodeProgramRecord(reinterpret_cast<uint8_t*>(block + 2));
        std::memcpy(block + 66, "Program   ", 10);
        block[74] = static_cast<char>('0' + slot / 10);
        block[75] = static_cast<char>('0' + slot % 10);
    }
    return image;
}

}  // namespace melkaron
