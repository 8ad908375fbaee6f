#include "tools/ctl_json.h"

#include <cstdint>

namespace melkaronctl {

namespace {

void escape(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    auto unicode = [&out](unsigned code) {
        out += "\\u00";
        out += hex[code >> 4];
        out += hex[code & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    unicode(b);
                } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
                    unicode(next);
                    ++i;
                } else {
                    out += static_cast<char>(b);
                }
        }
    }
}

void write(std::string& out, const Json& j, int indent) {
    switch (j.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += j.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(j.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(j.get<std::uint64_t>());
            return;
        case Json::value_t::string:
            out += '"';
            escape(out, j.get_ref<const std::string&>());
            out += '"';
            return;
        case Json::value_t::array:
        case Json::value_t::object:
            break;
        default:
            // No command builds other values.
            out += j.dump();
            return;
    }
    const bool isArray = j.is_array();
    const std::string inner(static_cast<std::size_t>(4 * (indent + 1)), ' ');
    out += isArray ? "[\n" : "{\n";
    // left counts the members still to come, so every one but the last ends with a comma. The
    // members sit one level deeper than the closing bracket. An empty container comes out as its
    // bracket, a line end, and the closing bracket.
    std::size_t left = j.size();
    for (auto at = j.begin(); at != j.end(); ++at) {
        out += inner;
        if (!isArray) {
            out += '"';
            escape(out, at.key());
            out += "\": ";
        }
        write(out, *at, indent + 1);
        out += --left > 0 ? ",\n" : "\n";
    }
    out.append(static_cast<std::size_t>(4 * indent), ' ');
    out += isArray ? ']' : '}';
}

}  // namespace

std::string jsonText(const Json& document) {
    std::string out;
    write(out, document, 0);
    out += '\n';
    return out;
}

}  // namespace melkaronctl
