#include "support/portal_standin.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace tessel::services::testing {
namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

std::string http(const std::string& url, const std::string* post_body) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (post_body) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl does not copy this text, so the caller's string has to live until the transfer
        // is done. Setting it also turns the request into a POST.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The header list has to outlive the transfer that uses it, so it is freed only here.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || status != 200) {
        throw std::runtime_error("stand-in control " + url + " failed: " + std::to_string(status) +
                                 " " + body);
    }
    return body;
}

}  // namespace

PortalStandIn::PortalStandIn(const std::filesystem::path& data_file, bool login_required) {
    const std::string folder = std::string(TESSEL_SOURCE_DIR) + "/tests/portal";
    char output_template[] = "/tmp/tessel-portal-XXXXXX";
    const int output = mkstemp(output_template);
    if (output < 0) {
        throw std::runtime_error("no temporary file for the stand-in's output");
    }
    // mkstemp has replaced the X's in place, so the array now holds the real path.
    output_file_ = output_template;

    std::vector<std::string> arguments = {"node", folder + "/portal-server.js",
                                          login_required ? "--login-required" : "--no-login"};
    if (!data_file.empty()) {
        arguments.push_back("--data");
        arguments.push_back(data_file.string());
    }
    process_ = fork();
    if (process_ == 0) {
        dup2(output, STDOUT_FILENO);
        close(output);
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execvp("node", argv.data());
        // Reached only when execvp fails. _exit ends the child without running the exit handlers
        // or flushing the stdio buffers it inherited from the test process.
        _exit(127);
    }
    close(output);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (origin_.empty()) {
        std::ifstream lines(output_file_);
        // Reaching the end of the file while reading means the newline is not written yet and the
        // origin may be cut short; it is then cleared and read again from the start.
        if (std::getline(lines, origin_) && !lines.eof()) {
            break;
        }
        origin_.clear();
        // waitpid with WNOHANG gives 0 while the child runs, so a server that exits early ends the
        // wait at once instead of after 20 seconds.
        if (std::chrono::steady_clock::now() > deadline ||
            waitpid(process_, nullptr, WNOHANG) != 0) {
            throw std::runtime_error("the portal stand-in did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PortalStandIn::~PortalStandIn() {
    if (process_ > 0) {
        kill(process_, SIGTERM);
        waitpid(process_, nullptr, 0);
    }
    std::filesystem::remove(output_file_);
}

std::string PortalStandIn::control(const std::string& what, const std::string& json_body) const {
    return http(origin_ + "/__control/" + what, &json_body);
}

std::string PortalStandIn::query(const std::string& what) const {
    return http(origin_ + "/__control/" + what, nullptr);
}

int PortalStandIn::searches(const std::string& page, const std::string& id_number) const {
    const auto counters = nlohmann::json::parse(query("counters"));
    // A page or an ID number without a counter counts as 0 searches.
    return counters.value(page, nlohmann::json::object()).value(id_number, 0);
}

bool PortalStandIn::has_call(const std::string& api, const std::string& id_number,
                             std::optional<int> status) const {
    for (const auto& call : nlohmann::json::parse(query("requests"))) {
        if (call.value("api", "") == api && call.value("certno", "") == id_number &&
            (status ? call.at("status") == *status : call.at("status").is_null())) {
            return true;
        }
    }
    return false;
}

}  // namespace tessel::services::testing
