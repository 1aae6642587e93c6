// Avatar upload and feedback.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "services/api_link/api_link.h"
#include "services/api_link/avatar_image.h"
#include "services/api_link/rest_util.h"

namespace api_link {
namespace {

// Binary mode keeps the picture's bytes as they are on platforms that would translate line ends.
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterator copy ends the same way at the end of the file and on a read error, so badbit
    // tells a cut-off read from a complete one.
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace

// Returns a success text and an error text, one of them empty. The picture is converted to PNG
// whatever its size; the size decides only whether it is also shrunk.
MessageErrorResult SecureAPIClient::upload_avatar(const std::optional<std::string>& file_path) {
    detail::set_call_cancelled(false);  // a failure before the request is always logged
    const bool zh = language_ == "zh-hans";
    if (!file_path || file_path->empty()) return {"", zh ? "请选择一个文件" : "No file selected"};
    const std::string not_completed = zh ? "头像上传异常" : "Unexpected error during upload";
    std::error_code error;
    const auto size = std::filesystem::file_size(*file_path, error);
    // A size that cannot be read counts as large. The comparison below is strict: a file of
    // exactly 1,000,000 bytes keeps its dimensions, one of 1,000,001 may be shrunk.
    const std::int64_t file_size = error ? ONE_MB + 1 : static_cast<std::int64_t>(size);
    try {
        AvatarImage image = prepare_avatar(read_whole_file(*file_path), file_size > ONE_MB);
        const Reply reply =
            request("POST", "/me/avatar/", true, {.files = {{"avatar", std::move(image.png), "avatar.png", "image/png"}}});
        // This test must come before text() is used, because text() throws for a reply made on the
        // device.
        if (reply.is_local()) {
            const Json error_text = detail::value_or(reply.json(), "error", "");
            detail::log_error("Exception during avatar upload: {}",
                            error_text.is_string() ? error_text.get<std::string>() : detail::log_text(error_text));
            return {"", not_completed};
        }
        if (reply.status_code() == 200) return {zh ? "头像上传成功" : "Avatar uploaded successfully.", ""};
        detail::log_error("Upload failed: {} {}", reply.status_code(), reply.text());
        return {"", zh ? "头像上传失败" : "Avatar upload failed."};
    } catch (const std::exception& e) {
        detail::log_error("Exception during avatar upload: {}", e.what());
        return {"", not_completed};
    }
}

// Success is judged by the member "ok" of the reply body, not by the status code. An offline reply
// carries just "error", so it ends in the failure text as well.
MessageErrorResult SecureAPIClient::send_feedback(const std::string& language, const std::string& subject,
                                                  const std::string& message, const std::string& app_ver,
                                                  const std::string& platform) {
    Json body = Json::object();
    body["language"] = language.empty() ? "en" : language;
    body["subject"] = subject;
    body["message"] = message;
    body["app_ver"] = app_ver;
    body["platform"] = platform;
    const Reply reply = request("POST", "/feedback/", true, {.json = std::move(body)});
    bool accepted = false;
    // A body that is not JSON throws here and leaves accepted false, so the user sees the ordinary
    // failure text and no exception leaves this block.
    try {
        const Json& data = reply.json();
        accepted = data.is_object() && detail::equals_true(detail::value_or(data, "ok", nullptr));
    } catch (const Json::exception&) {
    }
    const bool zh = language_ == "zh-hans";
    if (accepted) return {zh ? "感谢您的反馈!" : "Thank you for your feedback! ", ""};
    return {"", zh ? "反馈提交失败" : "Feedback submission failed. "};
}

}  // namespace api_link
