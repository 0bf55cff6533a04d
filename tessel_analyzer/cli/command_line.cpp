#include "tessel_analyzer/cli/command_line.hpp"

#include <optional>

namespace tessel::cli {
namespace {

// Splits "--name=value" into name and value; other arguments have no inline value.
std::pair<std::string, std::optional<std::string>> split_option(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string::npos) {
        return {argument, std::nullopt};
    }
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine command;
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
        } else if (name == "--check") {
            no_value();
            command.check = true;
        } else if (name == "--input") {
            command.input = value();
            if (command.input.empty()) {
                throw UsageError("选项 --input 的文件路径为空");
            }
        } else {
            throw UsageError("未知的参数: " + arguments[i]);
        }
    }
    if (command.check && command.input.empty() && !command.help) {
        throw UsageError("--check 需要用 --input 指定人员名单工作簿");
    }
    return command;
}

std::string usage_text() {
    return "用法: tessel-query --check --input 文件\n"
           "\n"
           "  --check          读取人员名单并检查：每人一行 JSON 输出到标准输出\n"
           "                   （full_name、id_number、mobile、address），\n"
           "                   各字段取自哪一列及身份证号问题输出到标准错误\n"
           "  --input 文件     人员名单工作簿（.xlsx 或 .xls）\n"
           "  -h, --help       显示本帮助\n";
}

}  // namespace tessel::cli
