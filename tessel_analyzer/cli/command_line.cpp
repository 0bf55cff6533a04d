#include "tessel_analyzer/cli/command_line.hpp"

#include "tessel_analyzer/config.hpp"

#include <charconv>
#include <optional>
#include <regex>

namespace tessel::cli {
namespace {

// Splits "--name=value" into name and value; other arguments have no inline value.
std::pair<std::string, std::optional<std::string>> split_option(const std::string& argument) {
    // The first '=' splits, so a value may hold more of them: "--output=a=b.xlsx" gives "--output"
    // and "a=b.xlsx". "--output=" gives an empty value, which differs from having none, while
    // "-h=x" stays whole and ends as an unknown argument.
    const std::size_t equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string::npos) {
        return {argument, std::nullopt};
    }
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// The port as a whole number from 1 to 65535.
int port_number(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars skips no blanks and stops at the first character that does not fit, so "80a"
    // parses as 80 but leaves end short of the text. A number too large for int comes back as an
    // error, not as a wrapped value.
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        throw UsageError("选项 --port 需要 1 到 65535 之间的端口号: " + text);
    }
    return port;
}

// An http or https origin without path, query or fragment, such as https://host:8443;
// source names where the text came from.
std::string portal_origin(const std::string& text, const std::string& source) {
    static const std::regex origin(R"(^https?://[A-Za-z0-9.\-]+(:[0-9]{1,5})?$)");
    if (!std::regex_match(text, origin)) {
        throw UsageError(source + " 需要形如 https://主机[:端口] 的地址: " + text);
    }
    return text;
}

// The number of lookup tabs, a whole number from 1 to MAX_PARALLEL_TABS.
int tab_count(const std::string& text) {
    int tabs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), tabs);
    // "0" and "-2" parse without error and are caught by the range test; "2.5" is caught because
    // parsing stops at the dot.
    if (error != std::errc() || end != text.data() + text.size() || tabs < 1 ||
        tabs > config::MAX_PARALLEL_TABS) {
        throw UsageError("选项 --tabs 需要 1 到 " + std::to_string(config::MAX_PARALLEL_TABS) +
                         " 之间的页面数: " + text);
    }
    return tabs;
}

// The minutes of --login-wait, a whole number from 0 to MAX_LOGIN_WAIT_MINUTES.
int login_wait_minutes(const std::string& text) {
    int minutes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    if (error != std::errc() || end != text.data() + text.size() || minutes < 0 ||
        minutes > MAX_LOGIN_WAIT_MINUTES) {
        throw UsageError("选项 --login-wait 需要 0 到 " + std::to_string(MAX_LOGIN_WAIT_MINUTES) +
                         " 之间的分钟数: " + text);
    }
    return minutes;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine command;
    command.plain = arguments.empty();
    bool login_wait_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        auto [name, inline_value] = split_option(arguments[i]);
        const auto value = [&]() -> std::string {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= arguments.size()) {
                throw UsageError("选项 " + name + " 缺少参数");
            }
            return arguments[++i];
        };
        const auto no_value = [&] {
            if (inline_value) {
                throw UsageError("选项 " + name + " 不接受参数");
            }
        };
        if (name == "--help" || name == "-h") {
            no_value();
            command.help = true;
        } else if (name == "--version") {
            no_value();
            command.version = true;
        } else if (name == "--check") {
            no_value();
            command.check = true;
        } else if (name == "--input" || name == "--output") {
            std::string& path = name == "--input" ? command.input : command.output;
            path = value();
            if (path.empty()) {
                throw UsageError("选项 " + name + " 的文件路径为空");
            }
        } else if (name == "--port") {
            command.port = port_number(value());
        } else if (name == "--headless") {
            no_value();
            command.headless = true;
        } else if (name == "--mobile") {
            command.mobile = value();
        } else if (name == "--unit") {
            no_value();
            command.unit = true;
        } else if (name == "--portal-origin") {
            command.portal_origin = portal_origin(value(), "选项 --portal-origin");
        } else if (name == "--resume") {
            no_value();
            command.resume = true;
        } else if (name == "--overwrite") {
            no_value();
            command.overwrite = true;
        } else if (name == "--retry-failed") {
            no_value();
            command.retry_failed = true;
        } else if (name == "--auto-resume") {
            no_value();
            command.auto_resume = true;
        } else if (name == "--native-clicks") {
            no_value();
            command.native_clicks = true;
        } else if (name == "--tabs") {
            command.tabs = tab_count(value());
        } else if (name == "--login-wait") {
            command.login_wait_minutes = login_wait_minutes(value());
            login_wait_given = true;
        } else {
            throw UsageError("未知的参数: " + arguments[i]);
        }
    }
    // --help and --version only print a text: nothing else of the command line matters then.
    const bool prints_only = command.help || command.version;
    // A batch without --portal-origin runs on the origin that the environment variable names;
    // a malformed one stops here instead of sending the browser to a wrong address.
    if (!command.check && !prints_only && !command.portal_origin) {
        if (const auto overridden = config::portal_origin_override()) {
            portal_origin(*overridden, std::string("环境变量 ") + config::PORTAL_ORIGIN_VARIABLE);
        }
    }
    if (command.check && command.input.empty() && !prints_only) {
        throw UsageError("--check 需要用 --input 指定人员名单工作簿");
    }
    if (command.check &&
        (!command.output.empty() || command.port || command.headless || command.mobile ||
         command.unit || command.portal_origin || command.resume || command.overwrite ||
         command.retry_failed || command.tabs || command.auto_resume || login_wait_given ||
         command.native_clicks)) {
        throw UsageError("--check 只读取人员名单，只能与 --input 一起使用");
    }
    if (command.resume && command.overwrite) {
        throw UsageError("--resume 继续已有的结果，--overwrite 丢弃它，二者只能选一个");
    }
    if (command.retry_failed && (command.resume || command.overwrite)) {
        throw UsageError("--retry-failed 重查已有结果中失败的人员，不能与 " +
                         std::string(command.resume ? "--resume" : "--overwrite") + " 一起使用");
    }
    return command;
}

std::string version_text() {
    return std::string("tessel-query ") + config::APP_VERSION + "\n";
}

std::string usage_text() {
    return "用法: tessel-query [选项]\n"
           "      tessel-query --check --input 文件\n"
           "\n"
           "不带参数时按默认设置逐人查询：读取 " +
           std::string(config::INPUT_EXCEL_PATH) + "，\n结果写入 " +
           std::string(config::OUTPUT_EXCEL_PATH) +
           "。\n"
           "\n"
           "查询:\n"
           "  --input 文件          人员名单工作簿（.xlsx 或 .xls）\n"
           "  --output 文件         结果工作簿；每查完一人即更新一次，可用 --resume 继续\n"
           "  --port 端口           浏览器调试端口（默认 " +
           std::to_string(config::DEFAULT_PORT) +
           "）\n"
           "  --headless            浏览器不显示窗口（需已登录的浏览器配置或无需登录的平台）；\n"
           "                        本次启动的浏览器在任务结束时关闭\n"
           "  --mobile 手机号       在平台登录页预先填入的手机号\n"
           "  --unit                同时查询城乡居民的参保单位\n"
           "  --portal-origin 地址  平台地址（默认 " +
           config::portal_origin() + "；环境变量 " + config::PORTAL_ORIGIN_VARIABLE +
           " 可替换默认值）\n"
           "  --resume              继续上次未完成的任务：读取结果工作簿中已查询的人员，\n"
           "                        从其后的人员继续；结果中已有名单上每个人时，\n"
           "                        继续重查其中查询失败的人员\n"
           "  --overwrite           结果工作簿中已有查询结果时，丢弃它们从头查询\n"
           "                        （不加 --resume 或 --overwrite 时不会覆盖已有结果）\n"
           "  --retry-failed        重查结果工作簿中查询失败的人员（发生异常、页面加载异常、\n"
           "                        平台繁忙），在原行替换其结果，其余各行保持不变\n"
           "  --tabs 数量           同时查询的页面数，1 到 " +
           std::to_string(config::MAX_PARALLEL_TABS) +
           "（默认 1），共用同一登录\n"
           "  --auto-resume         页面异常后等待 " +
           std::to_string(config::AUTO_RESUME_DELAY_MS / 1000) +
           " 秒自动继续，直到任务完成、出现其他错误或按 Ctrl-C\n"
           "  --login-wait 分钟     平台登录失效或尚未登录时，等待在浏览器中登录的最长时间\n"
           "                        （默认 " +
           std::to_string(DEFAULT_LOGIN_WAIT_MINUTES) +
           "）；登录后自动继续查询。0 表示不等待。\n"
           "                        窗口程序的对应设置是 config.ini 中 [query] 的\n"
           "                        wait_for_login（默认 1 一直等待，0 不等待）\n"
           "  --native-clicks       用浏览器自身的输入事件点击页面（与手工点击相同）；\n"
           "                        仅当平台不响应默认的页面脚本点击时使用，查询页面的\n"
           "                        窗口可能因此来到前面并取得键盘。窗口程序的对应设置是\n"
           "                        config.ini 中 [query] 的 native_clicks（默认 0）\n"
           "\n"
           "检查:\n"
           "  --check               只读取人员名单：每人一行 JSON 输出到标准输出\n"
           "                        （full_name、id_number、mobile、address），\n"
           "                        各字段取自哪一列及身份证号问题输出到标准错误\n"
           "  -h, --help            显示本帮助\n"
           "  --version             显示程序版本\n"
           "\n"
           "按一次 Ctrl-C 即停止查询（1 秒内），已查询的结果保留在结果工作簿中。\n"
           "\n"
           "退出码: 0 完成；1 其他错误；2 参数或人员名单有误；3 页面异常（可用 --resume 继续）；\n"
           "        4 用户按 Ctrl-C 终止（可用 --resume 继续）\n";
}

}  // namespace tessel::cli
