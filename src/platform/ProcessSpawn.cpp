// Programs started with posix_spawnp and an argument vector.
#include <cerrno>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/ProcessSpawn.h"

extern char** environ;

int SpawnProcess(const std::vector<std::string>& argv, pid_t* child) {
    return SpawnProcessIn(argv, std::string(), child);
}

int SpawnProcessIn(const std::vector<std::string>& argv, const std::string& workingFolder, pid_t* child) {
    if (argv.empty() || argv[0].empty())
        return EINVAL;
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error;
    if (child) {
        *child = pid;
    } else {
        // Nobody waits for the program: reap it when it ends so that it leaves no zombie.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return 0;
}

int StartXdgOpen(const std::string& path, pid_t* child) {
    if (path.empty())
        return ENOENT;
    // A leading '-' would be read as an option of xdg-open.
    const std::string argument = path[0] == '-' ? "./" + path : path;
    return SpawnProcess({"xdg-open", argument}, child);
}
