/*
 * Runs the lock helper as a child process with "hold", the key path and the time limit, and talks
 * to it over two pipes. The child's stdout sends 'h' once it holds the lock, and one byte written
 * to its stdin tells it to let go. LetGo closes both pipes and reaps the child, and the destructor
 * calls it.
 */
#include "KeyLockHolder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

KeyLockHolder::~KeyLockHolder() {
    LetGo();
}

bool KeyLockHolder::Hold(const std::string& path, int maxSeconds) {
    if (m_pid > 0) return false;
    // A holder that let go on its own has closed its end: the "go" written
    // then fails instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
    int toHolder[2];
    int fromHolder[2];
    // O_CLOEXEC keeps the test's own ends out of the child; the dup2 copies made onto the child's
    // stdin and stdout do not carry the flag.
    if (pipe2(toHolder, O_CLOEXEC) != 0) return false;
    if (pipe2(fromHolder, O_CLOEXEC) != 0) {
        close(toHolder[0]);
        close(toHolder[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toHolder[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromHolder[1], STDOUT_FILENO);
    const std::string seconds = std::to_string(maxSeconds);
    char* argv[] = {const_cast<char*>(TW_LOCK_HELPER), const_cast<char*>("hold"),
                    const_cast<char*>(path.c_str()), const_cast<char*>(seconds.c_str()), nullptr};
    const int spawned = posix_spawn(&m_pid, TW_LOCK_HELPER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends closed here, a child that exits without answering makes the read below
    // return 0, so Hold fails instead of blocking.
    close(toHolder[0]);
    close(fromHolder[1]);
    m_toHolder = toHolder[1];
    m_fromHolder = fromHolder[0];
    if (spawned != 0) {
        m_pid = -1;
        LetGo();
        return false;
    }
    char held = 0;
    return read(m_fromHolder, &held, 1) == 1 && held == 'h';
}

bool KeyLockHolder::LetGo() {
    if (m_toHolder >= 0) {
        const ssize_t told = write(m_toHolder, "g", 1);
        (void)told;  // a holder that has gone already says so by its exit
        close(m_toHolder);
        m_toHolder = -1;
    }
    if (m_fromHolder >= 0) {
        close(m_fromHolder);
        m_fromHolder = -1;
    }
    if (m_pid <= 0) return false;
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
