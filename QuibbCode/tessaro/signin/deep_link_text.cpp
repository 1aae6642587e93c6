/*
 * Turns what a platform hands over after a sign-in redirect into text, splits redirect addresses
 * into their parts, and builds Google's redirect scheme and address from a client id. A
 * handed-over value goes through deeplink_to_text, which tries the forms it can hold and unwraps a
 * text that looks like a printed byte string; a small scanner resolves the escapes in it and gives
 * up at the first malformed one. The address functions are independent of that path. No state is
 * kept between calls.
 */
#include "tessaro/signin/deep_link_text.h"

#include <unicode/uchar.h>

#include <cctype>
#include <cstdint>

#include "tessaro_storage/utf8_text.h"

namespace tessaro::signin {
namespace {

// The cast is needed because std::isalnum is undefined for negative values, which a plain char can
// hold for bytes above 0x7F.
bool scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // not representable in UTF-8
    tessaro_utf8::append(out, cp);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `count` hexadecimal digits at `at`, or nullopt.
std::optional<char32_t> hex_digits(std::string_view s, std::size_t at, std::size_t count) {
    // Checked before any read, so a digit run cut off by the end of the text is refused whole
    // instead of being read short.
    if (at + count > s.size()) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = hex_value(s[at + i]);
        if (digit < 0) return std::nullopt;
        // The longest run asked for is eight digits, exactly 32 bits, so the value cannot
        // overflow; the Unicode limit is left to the caller.
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

std::optional<char32_t> char_from_name(const std::string& name) {
    // Control characters such as LINE FEED have no formal name and are found only as aliases,
    // hence the second round. The error code starts fresh in each round because ICU calls do
    // nothing when handed a failed one.
    for (const UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
        UErrorCode error = U_ZERO_ERROR;
        const UChar32 cp = u_charFromName(choice, name.c_str(), &error);
        if (U_SUCCESS(error) && cp >= 0) return static_cast<char32_t>(cp);
    }
    return std::nullopt;
}

// The escapes of a quoted literal resolved over bytes standing for the
// characters of their codes; nullopt when an escape is malformed.
std::optional<std::string> resolve_escapes(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c != '\\') {
            // One byte becomes one character: 0xE9 is written as U+00E9, which takes two bytes in
            // the result.
            append_utf8(out, static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) return std::nullopt;  // a backslash at the end
        const char e = s[i + 1];
        i += 2;
        switch (e) {
            // A backslash before a line break joins the two lines, so both vanish.
            case '\n': break;
            case '\\': case '\'': case '"': out += e; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case 'x': case 'u': case 'U': {
                // The digit count is fixed by the letter. \xc3\xa9 gives the two characters U+00C3
                // and U+00A9; the pair is not read as UTF-8 for one character.
                const std::size_t count = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                const auto value = hex_digits(s, i, count);
                if (!value || *value > 0x10FFFF) return std::nullopt;
                append_utf8(out, *value);
                i += count;
                break;
            }
            case 'N': {
                if (i >= s.size() || s[i] != '{') return std::nullopt;
                const std::size_t close = s.find('}', i + 1);
                if (close == std::string_view::npos || close == i + 1) return std::nullopt;
                const auto value = char_from_name(std::string(s.substr(i + 1, close - i - 1)));
                if (!value) return std::nullopt;
                append_utf8(out, *value);
                i = close + 1;
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    char32_t value = static_cast<char32_t>(e - '0');
                    // Takes at most three octal digits in all: \1014 reads 101, which is 65 or
                    // "A", and leaves the 4 as ordinary text.
                    for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n, ++i)
                        value = value * 8 + static_cast<char32_t>(s[i] - '0');
                    append_utf8(out, value);
                } else {
                    out += '\\';  // not an escape: the backslash stays
                    append_utf8(out, static_cast<unsigned char>(e));
                }
        }
    }
    return out;
}

}  // namespace

std::string client_id_without_domain(std::string_view client_id) {
    std::string out(client_id);
    const std::string domain(kGoogleClientIdDomain);
    // The search goes on from the place of the cut, so consecutive domains are removed too.
    for (std::size_t at = out.find(domain); at != std::string::npos; at = out.find(domain, at)) out.erase(at, domain.size());
    return out;
}

// For "123-abc.apps.googleusercontent.com" the scheme is "com.googleusercontent.apps.123-abc". An
// id given without the domain yields the same scheme.
std::string google_redirect_scheme(std::string_view client_id) {
    const std::string bare = client_id_without_domain(client_id);
    std::string scheme;
    scheme.reserve(kReversedClientIdPrefix.size() + 1 + bare.size());
    scheme.append(kReversedClientIdPrefix).append(".").append(bare);
    return scheme;
}

std::string google_redirect_uri(std::string_view client_id) { return google_redirect_scheme(client_id) + ":/oauth2redirect"; }

UriParts split_uri(std::string_view uri) {
    UriParts parts;
    std::string_view rest = uri;
    const std::size_t colon = uri.find(':');
    if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(uri[0]))) {
        bool valid = true;
        for (std::size_t i = 0; i < colon; ++i) valid = valid && scheme_char(uri[i]);
        if (valid) {
            for (std::size_t i = 0; i < colon; ++i)
                parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(uri[i])));
            rest = uri.substr(colon + 1);
        }
    }
    // The fragment is cut before the query, so a "?" inside it stays there: "app:/cb?code=1#x?y"
    // has the query "code=1" and the fragment "x?y".
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        parts.authority = std::string(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    parts.path = std::string(rest);
    return parts;
}

std::string without_query(std::string_view uri) {
    const std::size_t cut = uri.find_first_of("?#");
    return std::string(uri.substr(0, cut));
}

std::string unwrap_printed_bytes(std::string_view inner) {
    auto resolved = resolve_escapes(inner);
    return resolved ? std::move(*resolved) : std::string(inner);
}

namespace {

std::optional<std::string> to_text(const DeepLinkValue& value) {
    std::string text;
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    if (const auto* bytes = std::get_if<ByteString>(&value)) {
        if (bytes->bytes.empty()) return std::nullopt;
        return tessaro_utf8::lossy(bytes->bytes);
    }
    if (const auto* native = std::get_if<std::shared_ptr<const NativeText>>(&value)) {
        if (!*native) return std::nullopt;
        try {
            // Bytes or a text are returned at once, without the "b'...'" check below. A Failure or
            // an exception falls through to the printed form.
            const NativeText::Utf8Answer answer = (*native)->utf8_string();
            if (const auto* b = std::get_if<ByteString>(&answer)) return tessaro_utf8::lossy(b->bytes);
            if (const auto* t = std::get_if<std::string>(&answer)) return *t;
        } catch (const std::exception&) {
            // goes on with the printed form
        }
        text = (*native)->text_form();
    } else {
        text = std::get<std::string>(value);
        if (text.empty()) return std::nullopt;
    }
    // The length check keeps the text "b'" out, whose one quote would be both start and end and
    // make size() - 3 wrap around. "b'abc'" passes on the three bytes between the quotes.
    if (text.size() >= 3 && text.compare(0, 2, "b'") == 0 && text.back() == '\'')
        return unwrap_printed_bytes(std::string_view(text).substr(2, text.size() - 3));
    return text;
}

}  // namespace

std::optional<std::string> deeplink_to_text(const DeepLinkValue& value) {
    std::optional<std::string> text = to_text(value);
    // Catches texts that turn out empty only after conversion, such as "b''" or an empty native
    // string.
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace tessaro::signin
