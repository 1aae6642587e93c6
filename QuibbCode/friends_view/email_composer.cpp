/*
 * Opens a mail draft in whatever way the platform offers. send_email() picks the route by platform
 * name: an intent task queued on the Android UI thread, a mailto address handed to the iOS bridge,
 * or a mailto address given to an opener program on any other platform. Each route builds its own
 * form of the text, with percent-encoding done on bytes. The default platform settings are one
 * process-wide object behind a mutex, copied out for each send. A true result means the draft was
 * handed over, not that a mail was sent.
 */
#include "friends_view/email_composer.h"

#include <pwd.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringConverter>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <spdlog/spdlog.h>

#include "host_env/host_env.h"
#include "tessaro_storage/named_logger.h"

extern char** environ;

namespace friends_view {

namespace {

// Characters quote_relaxed() leaves readable. The query's own delimiters & = ? # and the % sign
// are absent, so a subject "A&B" becomes "A%26B" and cannot start a new field.
constexpr std::string_view kRelaxed = " \n!@$^*()_-+{}[]|:;',./\"<>";
constexpr std::string_view kRecipientKept = "@+";
constexpr const char* kChooserTitle = "Send email with";

bool unreserved(unsigned char c) {
    // Plain range tests keep the set to ASCII whatever the locale; bytes from 0x80 up are thus
    // encoded one by one.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~';
}

// Every byte outside the unreserved set and `keep` as %XX.
std::string percent_encode(std::string_view bytes, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case: each byte turns into three characters.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Without the unsigned cast a byte such as 0xE9 could be negative and index outside kHex;
        // with it, the high half 14 gives E and the low half 9 gives 9, so "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c) || keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string lower_ascii(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

QByteArray encode_text(const QString& string, const std::optional<std::string>& encoding,
                       const std::optional<std::string>& errors) {
    // No policy given means strict. An unknown policy is rejected first, even when the encoding is
    // UTF-8 and the policy would not matter.
    const bool strict = !errors || *errors == "strict";
    if (!strict && *errors != "replace") throw std::invalid_argument("unknown error policy: " + *errors);
    if (!encoding || lower_ascii(*encoding) == "utf-8" || lower_ascii(*encoding) == "utf8") return string.toUtf8();
    QStringEncoder encoder(encoding->c_str());
    if (!encoder.isValid()) throw std::invalid_argument("unknown encoding: " + *encoding);
    QByteArray bytes = encoder.encode(string);
    // The error flag is set by encoding, so it can only be read after encode(). Under "replace"
    // the flag is ignored and the encoder's substitute characters stay in the result.
    if (encoder.hasError() && strict)
        throw std::invalid_argument("text not representable in " + *encoding);
    return bytes;
}

// The recipient inside an address: only letters, digits and @ . _ - ~ + stay.
std::string quote_recipient(const std::string& to_email) { return percent_encode(to_email, kRecipientKept); }

std::string mail_query(std::string subject, std::string body) {
    // Both parts must already be encoded; a raw & in the subject would end that field early.
    return "subject=" + std::move(subject) + "&body=" + std::move(body);
}

std::string desktop_address(const QString& to_email, const QString& subject, const QString& body) {
    // Spaces and line breaks stay as they are here, unlike in ios_address(): "Hi you" remains "Hi
    // you" in this address.
    return "mailto:" + quote_recipient(utf8(to_email)) + "?" + mail_query(quote_relaxed(subject, ""), quote_relaxed(body, ""));
}

std::string ios_address(const QString& to_email, const QString& subject, const QString& body) {
    // Nothing beyond the unreserved set is kept, so a space becomes %20 and a line feed %0A.
    return "mailto:" + quote_recipient(utf8(to_email)) + "?" +
           mail_query(percent_encode(utf8(subject), ""), percent_encode(utf8(body), ""));
}

// A text as one log line: carriage returns and line feeds written as \r and \n.
std::string one_line(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// The send task: a send-to intent, else an rfc822 send intent, offered in a
// chooser. It reports nothing back; a failure inside it is logged here, as
// the UI thread has no handler for it.
std::function<void()> android_send(std::shared_ptr<AndroidMailIntents> intents, std::string to_email,
                                   std::string subject, std::string body) {
    // Everything is captured by value, including a share of the bridge, because the task may run
    // after send_email() has returned.
    return [intents = std::move(intents), to_email = std::move(to_email), subject = std::move(subject),
            body = std::move(body)] {
        auto log = tessaro_log::tessaro();
        try {
            AndroidIntent intent{ACTION_SENDTO, "mailto:" + quote_recipient(to_email), std::nullopt,
                                 {{EXTRA_SUBJECT, subject}, {EXTRA_TEXT, body}}};
            if (!intents->resolveActivity(intent)) {
                // The address goes in unencoded this time, as it is an extra and not part of a
                // URI.
                intent = AndroidIntent{ACTION_SEND,
                                       std::nullopt,
                                       "message/rfc822",
                                       {{EXTRA_EMAIL, std::vector<std::string>{to_email}},
                                        {EXTRA_SUBJECT, subject},
                                        {EXTRA_TEXT, body}}};
            }
            // Asked again because the intent may have been replaced above; if neither form
            // resolves, the outcome is only logged.
            if (intents->resolveActivity(intent)) {
                intents->startChooser(intent, kChooserTitle);
            } else {
                SPDLOG_LOGGER_INFO(log, "No email app found on Android device");
            }
        } catch (const std::exception& e) {
            SPDLOG_LOGGER_ERROR(log, "Android send task failed: {}", e.what());
        } catch (...) {
            SPDLOG_LOGGER_ERROR(log, "Android send task failed: unknown error");
        }
    };
}

std::string user_home() {
    // Taken from the user database rather than from HOME, since it serves as the fallback when
    // HOME is not set.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

EnvMap process_environment() {
    EnvMap env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        // Splits at the first '=' only, so "A=b=c" gives the name A and the value "b=c"; entries
        // without one are skipped.
        const auto eq = text.find('=');
        if (eq != std::string::npos) env.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    return env;
}

std::mutex platform_mutex;

// Returns a reference to shared state, so callers hold platform_mutex for as long as they use it.
MailPlatform& process_platform() {
    static MailPlatform platform{host_env::platform_identifier()};
    return platform;
}

}  // namespace

std::string quote_relaxed(const QString& string, std::string_view safe, const std::optional<std::string>& encoding,
                          const std::optional<std::string>& errors) {
    const QByteArray bytes = encode_text(string, encoding, errors);
    std::string keep(kRelaxed);
    // Characters in `safe` add to the relaxed set and cannot take any away from it.
    keep += safe;
    return percent_encode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), keep);
}

EnvMap mail_opener_environment(EnvMap env, const std::string& home) {
    static constexpr const char* kRemoved[] = {
        "LD_LIBRARY_PATH", "LD_PRELOAD",     "LD_ASSUME_KERNEL",       "LD_AUDIT",           "LD_DEBUG",
        "GIO_EXTRA_MODULES", "GTK_PATH",     "GI_TYPELIB_PATH",        "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR"};
    // These variables steer the dynamic loader and the GTK and GIO module search, so a child that
    // inherited them could load libraries meant for this process.
    for (const char* name : kRemoved) env.erase(name);
    // Only a missing PATH is filled in. One that is present but empty stays, and
    // start_mail_opener() then finds no folder to search and returns false.
    if (!env.count("PATH")) env["PATH"] = "/usr/bin:/bin";
    if (!env.count("HOME")) env["HOME"] = home;
    return env;
}

// A program name with a slash is used as given; a bare name is looked up in the PATH of `env`,
// which is the environment the child receives. Failures, exceptions included, come back as false.
bool start_mail_opener(const std::string& program, const std::string& address, const EnvMap& env) {
    try {
        QString path = QString::fromStdString(program);
        if (!path.contains(QLatin1Char('/'))) {
            const auto it = env.find("PATH");
            const QStringList dirs =
                QString::fromStdString(it == env.end() ? std::string() : it->second).split(QLatin1Char(':'), Qt::SkipEmptyParts);
            if (dirs.isEmpty()) return false;  // an empty list would search this process's PATH
            path = QStandardPaths::findExecutable(path, dirs);
            if (path.isEmpty()) return false;
        }
        QProcessEnvironment environment;
        for (const auto& [key, value] : env) environment.insert(QString::fromStdString(key), QString::fromStdString(value));
        QProcess process;
        process.setProgram(path);
        // The address is a single argument with no shell in between, so the spaces, quotes and
        // line breaks that quote_relaxed() keeps arrive unchanged.
        process.setArguments({QString::fromStdString(address)});
        process.setProcessEnvironment(environment);
        // The child outlives this call, so it gets null devices instead of sharing the
        // application's standard streams.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        return process.startDetached();
    } catch (...) {
        return false;
    }
}

MailOpener system_mail_opener() {
    return [](const std::string& address) {
        // The environment is read at each call, so changes made after the opener was created still
        // count.
        return start_mail_opener("xdg-open", address, mail_opener_environment(process_environment(), user_home()));
    };
}

bool open_mail_client(const QString& to_email, const QString& subject, const QString& body, const MailOpener& opener) {
    const std::string address = desktop_address(to_email, subject, body);
    try {
        return opener ? opener(address) : system_mail_opener()(address);
    } catch (...) {
        return false;
    }
}

bool send_email(const QString& to_email, const QString& subject, const QString& body, const MailPlatform& platform) {
    auto log = tessaro_log::tessaro();
    SPDLOG_LOGGER_INFO(log, "send_email() to {} ", one_line(utf8(to_email)));

    if (platform.name == "android") {
        SPDLOG_LOGGER_INFO(log, "Detected Android platform for sending email");
        try {
            if (!platform.android) throw std::runtime_error("no Android bridge");
            if (!platform.ui_thread) throw std::runtime_error("no UI-thread runner");
            // The task reports nothing back, so true means only that it was handed to the runner.
            platform.ui_thread->run_on_ui_thread(android_send(platform.android, utf8(to_email), utf8(subject), utf8(body)));
            return true;
        } catch (const std::exception& e) {
            SPDLOG_LOGGER_INFO(log, "Android send failed: {}", e.what());
        } catch (...) {
            SPDLOG_LOGGER_INFO(log, "Android send failed: unknown error");
        }
        // A failed Android send ends here and does not fall through to the desktop opener.
        return false;
    }

    if (platform.name == "ios") {
        SPDLOG_LOGGER_INFO(log, "Detected iOS platform for sending email");
        std::ostream& trace = platform.trace ? *platform.trace : std::cerr;
        try {
            const std::string address = ios_address(to_email, subject, body);
            // Thrown to reach the handlers below, so a missing bridge is traced and reported like
            // a failed open.
            if (!platform.ios) throw std::runtime_error("no iOS bridge");
            platform.ios->openURL(address);
            return true;
        } catch (const std::exception& e) {
            trace << "send_email: iOS open failed: " << e.what() << '\n';
        } catch (...) {
            trace << "send_email: iOS open failed: unknown error\n";
        }
        return false;
    }

    SPDLOG_LOGGER_INFO(log, "Detected Desktop platform for sending email");
    return open_mail_client(to_email, subject, body, platform.mail_opener);
}

bool send_email(const QString& to_email, const QString& subject, const QString& body) {
    MailPlatform platform;
    {
        // The settings are copied under the lock and used after it is released, so a slow send
        // does not block set_mail_platform(); a platform set meanwhile applies from the next send.
        std::lock_guard lock(platform_mutex);
        platform = process_platform();
    }
    return send_email(to_email, subject, body, platform);
}

// Gives back the previous settings, so a caller can put them back later.
MailPlatform set_mail_platform(MailPlatform platform) {
    std::lock_guard lock(platform_mutex);
    return std::exchange(process_platform(), std::move(platform));
}

}  // namespace friends_view
