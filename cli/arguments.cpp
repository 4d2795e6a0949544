#include "cli/arguments.h"

#include <algorithm>

namespace {

Error option_error(const std::string& message, const std::string& option)
{
    return Error{message, 0, ErrorKind::usage, option.substr(option.find_first_not_of('-'))};
}

} // namespace

std::optional<Error> split_arguments(int argc, char* const argv[], const std::vector<std::string>& known,
                                     const std::vector<std::string>& flags, Arguments& out)
{
    const auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        if (listed(flags, arg)) {
            if (has_value)
                return option_error(arg + " takes no value", arg);
            out.options.emplace_back(arg, "");
            continue;
        }
        if (!listed(known, arg))
            return option_error("unknown option " + arg, arg);
        if (!has_value) {
            if (i + 1 >= argc)
                return option_error(arg + " needs a value", arg);
            value = argv[++i];
        }
        if (option(out, arg) != nullptr)
            return option_error(arg + " is given twice", arg);
        out.options.emplace_back(arg, value);
    }
    return std::nullopt;
}

const std::string* option(const Arguments& args, const std::string& name)
{
    for (const auto& [n, v] : args.options)
        if (n == name)
            return &v;
    return nullptr;
}

std::optional<std::string> value(const Arguments& args, const std::string& name)
{
    const std::string* v = option(args, name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

bool flag(const Arguments& args, const std::string& name) { return option(args, name) != nullptr; }

std::optional<std::string> first(const Arguments& args)
{
    return args.positional.empty() ? std::nullopt : std::optional<std::string>(args.positional[0]);
}

std::vector<std::string> rest(const Arguments& args, std::size_t from)
{
    return args.positional.size() <= from
               ? std::vector<std::string>{}
               : std::vector<std::string>(args.positional.begin() + from, args.positional.end());
}
