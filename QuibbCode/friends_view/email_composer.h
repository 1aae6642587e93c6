#pragma once
// Hands a prepared e-mail to the device's mail program; nothing is sent from
// here. The route follows the platform name: an Android send intent, an iOS
// mailto: address through the application object, otherwise a mailto:
// address given to the desktop mail opener. Log lines go to "tessaro".
// GUI thread.
#include <QString>

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "friends_view/mail_bridges.h"

namespace friends_view {

// Percent-encodes the text's bytes in `encoding` (UTF-8 when null) as %XX
// with upper-case digits, except the unreserved characters (A-Z a-z 0-9 _ . - ~),
// the characters of `safe` and the relaxed ones: space, line feed and
// !@$^*()_-+{}[]|:;',./"<> ("#" is encoded, so it cannot start a fragment).
// `errors`: null or "strict" throws std::invalid_argument for a character
// the encoding cannot hold, "replace" writes the encoding's replacement;
// an unknown encoding or policy throws std::invalid_argument.
std::string quote_relaxed(const QString& string, std::string_view safe = "/",
                          const std::optional<std::string>& encoding = std::nullopt,
                          const std::optional<std::string>& errors = std::nullopt);

// Starts the desktop mail opener with a mailto: address; true when it could
// start it. May throw (a throw counts as false for its callers).
using MailOpener = std::function<bool(const std::string& address)>;

using EnvMap = std::map<std::string, std::string>;

// `env` without the dynamic-loader and GTK/GIO module variables, with PATH
// "/usr/bin:/bin" and HOME `home` when it has none.
EnvMap mail_opener_environment(EnvMap env, const std::string& home);

// Starts `program` (looked up on `env`'s PATH when it holds no slash) with
// `address` as its one argument, environment `env`, output to the null device,
// not waited for. True when the program was started; never throws.
bool start_mail_opener(const std::string& program, const std::string& address, const EnvMap& env);

// xdg-open with this process's environment cleaned as above.
MailOpener system_mail_opener();

// The mailto: address of the recipient with the query subject=...&body=...,
// the values through quote_relaxed, handed to `opener` (empty: the system's).
// True when the opener reports that it started; false when it reports it
// could not or throws.
bool open_mail_client(const QString& to_email, const QString& subject, const QString& body,
                      const MailOpener& opener = {});

// What send_email reaches. Empty members mean "not available here".
struct MailPlatform {
    std::string name;                     // "android", "ios" or a desktop name
    MailOpener mail_opener{};             // desktop; empty: system_mail_opener()
    std::shared_ptr<IosUrlOpen> ios{};
    std::shared_ptr<UiThreadRunner> ui_thread{};
    std::shared_ptr<AndroidMailIntents> android{};
    std::ostream* trace = nullptr;        // where an iOS failure is written; null: standard error
};

// Android: true once the send task is handed to the UI thread (its outcome is
// not reported back); iOS: true once the address is handed to the opener;
// desktop: open_mail_client's answer. False when the route's step fails.
// The recipient is percent-encoded in every address, so that no character of
// it can add or change a field of the message.
bool send_email(const QString& to_email, const QString& subject, const QString& body, const MailPlatform& platform);

// The same with the process-wide platform.
bool send_email(const QString& to_email, const QString& subject, const QString& body);

// The process-wide platform: at first this build's platform name and the
// system's desktop opener. Installs `platform` and returns the previous one.
MailPlatform set_mail_platform(MailPlatform platform);

}  // namespace friends_view
