/*
 * Keeps a caller-supplied string table and looks up entries by id into one shared buffer, cutting
 * long text at a GBK character boundary. Global version and level settings are also defined here.
 * Lookups find nothing until OrvelSetStringTable has stored a table.
 */
#include <cstring>

#include "senlink/senlink.h"

APPLANG ver_lang = APPLANG_CHINESE;
int ver_midi = 0;
int bisrevlevel = 0;
short chanlevel = 0;
int eqvol[16] = {};

namespace {

constexpr size_t kTextBuffer = 512;

const OrvelString* g_table = nullptr;
int g_count = 0;
char g_text[kTextBuffer];

// Length of text cut to at most max bytes without splitting a GBK pair.
size_t GbkPrefix(const char* text, size_t max) {
    size_t n = 0;
    while (text[n] != '\0') {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        // A lead byte followed by NUL counts as one byte, so the terminator is never skipped.
        // Example: with max 3, "A" plus one pair gives 1+2 = 3, which fits; with max 2 the pair is
        // left out and the result is 1.
        const size_t width = (c >= 0x81 && c <= 0xFE && text[n + 1] != '\0') ? 2 : 1;
        if (n + width > max) break;
        n += width;
    }
    return n;
}

}  // namespace

void OrvelSetStringTable(const OrvelString* table, int count) {
    if (table == nullptr || count <= 0) {
        g_table = nullptr;
        g_count = 0;
        return;
    }
    // Only the pointer is kept, so the table must stay alive while lookups use it.
    g_table = table;
    g_count = count;
}

// The first entry with the id wins. An unknown id or a null text gives an empty string, and every
// call rewrites the returned buffer.
char* OrvelLoadRCStr(int id) {
    g_text[0] = '\0';
    for (int i = 0; i < g_count; ++i) {
        if (g_table[i].id != id) continue;
        if (g_table[i].text != nullptr) {
            const size_t n = GbkPrefix(g_table[i].text, kTextBuffer - 1);
            std::memcpy(g_text, g_table[i].text, n);
            g_text[n] = '\0';
        }
        break;
    }
    return g_text;
}
