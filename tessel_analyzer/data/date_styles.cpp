/*
 * Decides, for each cell format in a workbook's styles part, whether a number shown with it is a
 * date or time. The XML parser feeds a handler that notes which custom number formats are dates,
 * then judges each xf inside cellXfs from those notes, falling back to the built-in id ranges. An
 * xf is judged the moment it is met, so the custom formats have to stand before cellXfs in the
 * document.
 */
#include "tessel_analyzer/data/date_styles.hpp"

#include <charconv>
#include <map>

#include "tessel_analyzer/data/xml_stream.hpp"
#include "tessel_analyzer/data/zip_archive.hpp"

namespace tessel::data {
namespace {

// Succeeds only when the whole text is one number: "14" passes, while a missing attribute, "",
// "14a" and a value too large for unsigned fail.
bool parse_unsigned(const char* text, unsigned& value) {
    if (text == nullptr) {
        return false;
    }
    const std::string_view digits(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

// Elapsed-time brackets such as [h], [mm] or [ss] are time codes, not colours or locales.
bool is_elapsed_time(std::string_view bracketed) {
    if (bracketed.empty()) {
        return false;
    }
    const char first = static_cast<char>(bracketed.front() | 0x20);
    if (first != 'h' && first != 'm' && first != 's') {
        return false;
    }
    // Each letter must repeat the first, case aside: [HH] passes, while [Magenta] starts like a
    // minute code but fails at its second letter.
    for (const char c : bracketed) {
        if ((c | 0x20) != first) {
            return false;
        }
    }
    return true;
}

class StylesHandler : public XmlHandler {
  public:
    std::vector<bool> date_styles;

    void start_element(std::string_view name, const char** attributes) override {
        unsigned id = 0;
        if (name == "numFmt") {
            const char* code = xml_attribute(attributes, "formatCode");
            if (parse_unsigned(xml_attribute(attributes, "numFmtId"), id) && code != nullptr) {
                custom_formats_[id] = is_date_format_code(code);
            }
        } else if (name == "cellXfs") {
            // Other parents, such as cellStyleXfs, hold xf elements too; counting those would
            // shift the indexes that cells refer to.
            in_cell_formats_ = true;
        } else if (name == "xf" && in_cell_formats_) {
            // An xf without a readable numFmtId still adds an entry, false, so that later
            // positions keep their index.
            date_styles.push_back(parse_unsigned(xml_attribute(attributes, "numFmtId"), id) &&
                                  is_date_format(id));
        }
    }
    void end_element(std::string_view name) override {
        if (name == "cellXfs") {
            in_cell_formats_ = false;
        }
    }

  private:
    bool is_date_format(unsigned id) const {
        const auto custom = custom_formats_.find(id);
        // A format the file defines itself wins over the built-in meaning of the same id.
        return custom != custom_formats_.end() ? custom->second : is_builtin_date_format(id);
    }

    std::map<unsigned, bool> custom_formats_;
    bool in_cell_formats_ = false;
};

}  // namespace

bool is_builtin_date_format(unsigned id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) {
                return false;
            }
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            // The next character is literal text, a width or a fill, so the "d" of "0_d" is no day
            // code.
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) {
                return false;
            }
            if (is_elapsed_time(code.substr(i + 1, close - i - 1))) {
                return true;
            }
            i = close;
        } else {
            switch (c | 0x20) {
                case 'd':
                case 'm':
                case 'y':
                case 'h':
                case 's':
                    return true;
                default:
                    break;
            }
        }
    }
    return false;
}

std::vector<bool> read_date_styles(const ZipArchive& archive, const std::string& part) {
    if (part.empty() || !archive.contains(part)) {
        return {};
    }
    StylesHandler handler;
    parse_xml_part(archive, part, handler);
    // A member of a local object is not moved implicitly; without std::move the vector would be
    // copied.
    return std::move(handler.date_styles);
}

}  // namespace tessel::data
