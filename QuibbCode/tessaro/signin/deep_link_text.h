#pragma once
// The pieces every mobile sign-in redirect goes through: the generic URI
// split (RFC 3986, never the toolkit's URL type, which normalises), Google's
// client-id naming for installed-app redirect schemes, the address as a log
// line may show it, and the conversion of what a platform hands over into
// a text.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessaro::signin {

// Every Google OAuth client id ends with this domain.
inline constexpr std::string_view kGoogleClientIdDomain = ".apps.googleusercontent.com";
// That domain with its labels reversed: the start of Google redirect schemes.
inline constexpr std::string_view kReversedClientIdPrefix = "com.googleusercontent.apps";

// The client id with every occurrence of the domain removed.
std::string client_id_without_domain(std::string_view client_id);
// The prefix, "." and the bare client id: the scheme of Google redirects.
std::string google_redirect_scheme(std::string_view client_id);
// That scheme followed by ":/oauth2redirect".
std::string google_redirect_uri(std::string_view client_id);

// A URI split by its generic syntax. The scheme is the text before the
// first ":" when it begins with a letter and holds only letters, digits,
// "+", "-" and "."; it is lower-cased. The authority follows a leading "//"
// up to "/", "?" or "#".
struct UriParts {
    std::string scheme;     // empty: none
    std::string authority;  // empty: none
    std::string path;
    std::optional<std::string> query;     // after "?" up to "#"
    std::optional<std::string> fragment;  // after "#"
};
UriParts split_uri(std::string_view uri);

// The address without its query and fragment (for log lines).
std::string without_query(std::string_view uri);

// A byte string as a platform hands it over (not yet text).
struct ByteString {
    std::string bytes;
};

// A native string object of the iOS bridge.
class NativeText {
public:
    virtual ~NativeText() = default;
    struct Failure {
        std::string what;
    };
    // What UTF8String answers: bytes, a text, or a failure.
    using Utf8Answer = std::variant<ByteString, std::string, Failure>;
    virtual Utf8Answer utf8_string() const = 0;
    // The object's printed form.
    virtual std::string text_form() const = 0;
};

// What reaches the deep-link intake: nothing, a text (UTF-8), a byte string
// or a native string.
using DeepLinkValue = std::variant<std::monostate, std::string, ByteString, std::shared_ptr<const NativeText>>;


// The text of a deep-link value, nullopt for nothing or an empty value. A
// text of the printed form of a byte string ("b'...'") is unwrapped with its
// escapes resolved (each other byte standing for the character of the same
// code); a malformed escape leaves the text between the quotes as it is.
std::optional<std::string> deeplink_to_text(const DeepLinkValue& value);

// The unwrapping alone, for a text already known to be "b'...'".
std::string unwrap_printed_bytes(std::string_view inner);

}  // namespace tessaro::signin
