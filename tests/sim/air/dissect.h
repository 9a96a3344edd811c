#pragma once
// The judge of a capture file: tshark dissects it, and every malformed frame and
// every expert note of warning level or worse is a finding. Tests that write a
// capture ask it; where tshark is not installed they say so and skip.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zelsim::air {

struct Dissection {
    unsigned frames = 0;
    std::vector<std::string> findings; // "frame N: message"
};

// What tshark printed for a capture with these arguments behind "-n -r path";
// none when tshark cannot be run here. A tshark that fails gives `failure`.
inline std::optional<std::string> tshark(const std::string& path, const std::vector<std::string>& extra,
                                         std::string& failure)
{
    std::vector<std::string> arguments = {"tshark", "-n", "-r", path};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 1 /* O_WRONLY */, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "tshark", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure = "tshark could not read " + path + " (status " + std::to_string(status) + ")";
    return text;
}

inline std::vector<std::string> splitFields(const std::string& line, size_t count)
{
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '|');)
        fields.push_back(field);
    fields.resize(count);
    return fields;
}

// The named fields of every frame of a capture, as tshark dissects them (a
// field that occurs more than once gives its values separated by commas); none
// when tshark cannot be run here, an empty list when it could not read the file.
inline std::optional<std::vector<std::vector<std::string>>> frameFields(const std::string& path,
                                                                        const std::vector<std::string>& names)
{
    std::vector<std::string> extra = {"-T", "fields", "-E", "separator=|"};
    for (const std::string& name : names) {
        extra.push_back("-e");
        extra.push_back(name);
    }
    std::string failure;
    const auto text = tshark(path, extra, failure);
    if (!text)
        return std::nullopt;
    std::vector<std::vector<std::string>> rows;
    if (!failure.empty())
        return rows;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
        rows.push_back(splitFields(line, names.size()));
    return rows;
}

// None when tshark cannot be run here.
inline std::optional<Dissection> dissect(const std::string& path)
{
    std::string failure;
    const auto text = tshark(path,
                             {"-T", "fields", "-E", "separator=|", "-e", "frame.number", "-e", "_ws.malformed", "-e",
                              "_ws.expert.severity", "-e", "_ws.expert.message", "-e", "_ws.col.Info"},
                             failure);
    if (!text)
        return std::nullopt;
    if (!failure.empty()) {
        Dissection failed;
        failed.findings.push_back(failure);
        return failed;
    }

    constexpr unsigned long warningLevel = 0x600000;
    Dissection result;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        ++result.frames;
        const std::vector<std::string> fields = splitFields(line, 5);
        bool bad = !fields[1].empty();
        std::istringstream severities(fields[2]);
        for (std::string s; std::getline(severities, s, ',');)
            bad = bad || std::stoul(s, nullptr, 0) >= warningLevel;
        if (bad)
            result.findings.push_back("frame " + fields[0] + ": " + (fields[3].empty() ? "malformed" : fields[3]) +
                                      " (" + fields[4] + ")");
    }
    return result;
}

} // namespace zelsim::air
