// The transfers themselves, with libcurl: a module of its own that
// libhttp_fetch loads on the first transfer (see http_fetch.cpp).
#include "services/http_fetch/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host_env/huge_pages.h"

namespace http_fetch {
namespace {

using Clock = std::chrono::steady_clock;

// State shared by the three libcurl callbacks and the run loop, passed to the callbacks as their
// user pointer. It owns nothing: request, response and handle belong to perform_transfer, on whose
// stack it also lives, so it must not be used once that function returns.
struct Transfer {
    const Request* request;
    Response* response;
    CURL* handle;
    // Set by on_body before it aborts, because libcurl reports such an abort as a plain write
    // error; classify reads it to tell the limit from other write failures.
    bool too_large = false;
    // The body's room was taken at its first bytes.
    bool sized = false;
    // Bytes moved either way so far, and when that last changed.
    curl_off_t moved = 0;
    Clock::time_point last_activity{};
};

// Appends one chunk to the body. Any return value other than the chunk's size makes libcurl fail
// the transfer with CURLE_WRITE_ERROR. A body of exactly max_body_bytes passes: with a limit of
// 100 and 90 bytes held, a chunk of 10 is kept and one of 11 aborts, leaving the 90 in place.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string& body = t->response->body;
    if (body.size() + n > t->request->max_body_bytes) {
        t->too_large = true;
        return 0;  // aborts the transfer
    }
    if (!t->sized) {
        // The room of a body of announced length in one piece (no larger
        // than the limit), so that it is not copied as it grows.
        t->sized = true;
        // libcurl gives -1 for an unannounced length, so both -1 and 0 skip the reservation and
        // the body grows by appending.
        curl_off_t length = -1;
        if (body.empty() && curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0) {
            // The clamp keeps an announced length from dictating the allocation: 50 MB announced
            // under an 8 MB limit reserves 8 MB, and on_body still ends the transfer once the
            // limit is passed.
            body.reserve(static_cast<size_t>(std::min<std::uint64_t>(std::uint64_t(length), t->request->max_body_bytes)));
            host_env::advise_huge_pages(body.data(), body.capacity());
        }
    }
    body.append(data, n);
    return n;
}

// Called by libcurl once for each complete header line, including the status line and the blank
// line that ends the block. Lines without a colon add no header but still return n, since a
// different value would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        if (line.rfind("HTTP/", 0) == 0) t->response->headers.clear();  // a new reply (after 1xx or a redirect)
        return n;
    }
    // Names are lowered because Response::header compares exactly. "Content-Type: text/html\r\n"
    // is stored as "content-type" and "text/html"; a value of nothing but blanks becomes an empty
    // string. Repeated names are kept as separate entries in order of arrival.
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    t->response->headers.emplace_back(std::move(name), std::move(value));
    return n;
}

// Feeds the stall clock that run reads. The test is for a change rather than growth, so counters
// that start again at a lower value also count as activity. A nonzero return makes libcurl end the
// transfer with CURLE_ABORTED_BY_CALLBACK, which classify maps to cancelled.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (dlnow + ulnow != t->moved) {
        t->moved = dlnow + ulnow;
        t->last_activity = Clock::now();
    }
    return t->request->cancelled && t->request->cancelled() ? 1 : 0;
}

// Connected, and for https with the TLS handshake done.
bool connection_up(CURL* h) {
    // The times start at zero so that a query that fails, or a phase not reached yet, reads as not
    // connected.
    curl_off_t connect_time = 0, tls_time = 0;
    const char* scheme = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
    curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &tls_time);
    curl_easy_getinfo(h, CURLINFO_SCHEME, &scheme);
    // libcurl may give the scheme in upper or lower case, so both spellings are accepted.
    const bool tls = scheme && (std::string_view(scheme) == "HTTPS" || std::string_view(scheme) == "https");
    return connect_time > 0 && (!tls || tls_time > 0);
}

// How often the running transfer is looked at: the cancel test and the
// stall clock are at most this late.
constexpr auto POLL_STEP = std::chrono::milliseconds(40);

// How run left its loop. With done, libcurl finished by itself and its result code tells success
// from failure; the other three are decided by run and leave that code unset.
enum class Ended { done, stalled, cancelled, broken };

// Runs the transfer on a private multi handle, so that a stall (no byte
// moved either way for the stall limit once connected; the upload's bytes
// count when they are sent, not afterwards) and a cancel end it on time.
Ended run(CURL* h, Transfer& t, CURLcode& code) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return Ended::broken;
    const Request& r = *t.request;
    // At least 1 ms, so a zero or negative limit becomes a very short one rather than making idle
    // >= stall true at the moment of connecting.
    const auto stall = std::max(r.stall_timeout, std::chrono::milliseconds(1));
    bool was_up = false;
    Ended ended = Ended::done;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            ended = Ended::broken;
            break;
        }
        if (running == 0) break;
        const auto now = Clock::now();
        if (r.cancelled && r.cancelled()) {
            ended = Ended::cancelled;
            break;
        }
        // The stall clock starts here. Until now last_activity may still be the clock's epoch,
        // which would look like an endless stall; the time before the connection is bounded by the
        // connect timeout instead.
        if (!was_up && connection_up(h)) {
            was_up = true;
            t.last_activity = std::max(t.last_activity, now);
        }
        auto wait = POLL_STEP;
        if (was_up) {
            const auto idle = now - t.last_activity;
            if (idle >= stall) {
                ended = Ended::stalled;
                break;
            }
            // Shortens the last sleep to meet the stall limit: with a limit of 10000 ms and 9980
            // ms idle the wait is 20 ms, not 40. Rounding up avoids waking just before the limit
            // and looping again for a fraction of a millisecond.
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(stall - idle));
        }
        // Returns early on socket activity. The floor of 1 ms keeps a zero wait from turning the
        // loop into a spin.
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<std::int64_t>(1, wait.count())), nullptr);
    }
    if (ended == Ended::done) {
        int left = 0;
        // Stands if no completion message for h is found, so a missing result is classified as a
        // connection failure and not as success.
        code = CURLE_GOT_NOTHING;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) code = msg->data.result;
    }
    // Done on each path that leaves the loop, while multi is still alive: the easy handle must be
    // detached before either handle is cleaned up. Its timings stay readable afterwards, which
    // perform_transfer relies on.
    curl_multi_remove_handle(multi.get(), h);
    return ended;
}

// Maps libcurl's result to the public failure kinds. Connect and total timeouts arrive here as
// CURLE_OPERATION_TIMEDOUT, while a stall found by run does not pass through. Codes not listed,
// such as too many redirects, become other.
Failure classify(CURLcode code, const Transfer& t) {
    switch (code) {
        case CURLE_OK: return Failure::none;
        case CURLE_OPERATION_TIMEDOUT: return Failure::timeout;
        case CURLE_WRITE_ERROR: return t.too_large ? Failure::too_large : Failure::other;
        case CURLE_ABORTED_BY_CALLBACK: return Failure::cancelled;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return Failure::connection;
        default: return Failure::other;
    }
}

}  // namespace

// Configures one easy handle, runs it and fills the response. The easy handle is declared first
// and so is destroyed last, after the header list and the form it refers to.
static void perform_transfer(const Request& request, Response& response) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.failure = Failure::other;
        response.error = "cannot start a transfer";
        return;
    }
    CURL* h = curl.get();
    Transfer transfer{&request, &response, h};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which matters because transfers may run
    // on any thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
    // Redirect targets get the same protocol list as the first address, so a redirect cannot
    // switch to a scheme the request did not allow.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_bundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_bundle.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    // A resolver thread stuck on a silent name server is left to finish on
    // its own: the transfer ends at its limit, not when the lookup gives up.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    // Left unset for 0, so a long transfer that keeps moving bytes is bounded by the stall limit
    // alone.
    if (request.total_timeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // libcurl does not call the progress function unless this is turned off; without it
    // last_activity would never move with the traffic and busy transfers would end as stalled.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    // The append returns the head of the list, which is normally the pointer passed in. Ownership
    // is released first because resetting to the pointer still held would free the list just
    // extended.
    for (const auto& line : request.headers) headers.reset(curl_slist_append(headers.release(), line.c_str()));
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, &curl_mime_free);
    if (!request.form.empty()) {
        mime.reset(curl_mime_init(h));
        for (const auto& part : request.form) {
            curl_mimepart* p = curl_mime_addpart(mime.get());
            curl_mime_name(p, part.name.c_str());
            // The explicit size lets a part hold zero bytes; libcurl copies the data into the
            // part.
            curl_mime_data(p, part.data.data(), part.data.size());
            if (!part.file_name.empty()) curl_mime_filename(p, part.file_name.c_str());
            if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    } else if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        // The size is given explicitly, so the body may contain zero bytes and an empty POST
        // announces length 0. libcurl does not copy POSTFIELDS: request.body must stay unchanged
        // until run returns.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    // HEAD needs NOBODY, since a mere change of the method's name would leave libcurl waiting for
    // a body. Setting a form or a body above switched the handle to POST, so a GET that carries
    // one has its name put back, and other methods such as PUT or DELETE are named explicitly.
    if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (request.method != "GET" && request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    else if (request.method == "GET" && (!request.body.empty() || !request.form.empty())) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");

    // Checked before run so that a request already cancelled opens no connection.
    if (request.cancelled && request.cancelled()) {
        response.failure = Failure::cancelled;
        response.error = "cancelled";
        return;
    }
    CURLcode code = CURLE_OK;
    const Ended ended = run(h, transfer, code);
    // Read after failures too, so a caller can tell a timeout while connecting from one that came
    // later.
    response.connected = connection_up(h);
    switch (ended) {
        case Ended::done: response.failure = classify(code, transfer); break;
        case Ended::stalled: response.failure = Failure::timeout; break;
        case Ended::cancelled: response.failure = Failure::cancelled; break;
        case Ended::broken: response.failure = Failure::other; break;
    }
    if (response.failure != Failure::none) {
        response.error = response.failure == Failure::cancelled ? "cancelled"
                         : ended == Ended::stalled                ? curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)
                         : ended == Ended::broken                 ? "cannot run the transfer"
                                                                  : curl_easy_strerror(code);
        // Only the status is reset. Headers and body bytes received before the failure stay in the
        // response, so callers must look at failure before using them.
        response.status = 0;
        return;
    }
    // Any HTTP status counts as a completed transfer: a 404 arrives here with Failure::none.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
}

}  // namespace http_fetch

// Exported with C linkage because http_fetch.cpp finds it by its plain name. call_once keeps
// threads from running libcurl's global setup twice or at the same time.
extern "C" void tessaro_http_fetch_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The loader casts this symbol to its PerformFn type, which the compiler cannot check across
// modules, so the two signatures must change together. Repeating the init makes the entry usable
// without relying on an earlier call.
extern "C" void tessaro_http_fetch_perform(const http_fetch::Request& request, http_fetch::Response& response) {
    tessaro_http_fetch_init();
    http_fetch::perform_transfer(request, response);
}
