// Private channel names and a stand-in service process for the channel tests.
#pragma once
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "test_process.h"

inline std::string PrivateName(const char* tag) {
    static std::atomic<int> counter{0};
    return std::string("KaTest_") + tag + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter.fetch_add(1));
}

class StandInService {
  public:
    bool Start(const std::string& channel, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {KA_STAND_IN_SERVICE_PATH, "--channel", channel};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!process_.Start(args)) return false;
        std::string line;
        return process_.ReadLine(&line) && line == "ready";
    }
    bool ReadLine(std::string* line) { return process_.ReadLine(line); }
    // Stops the service and returns the rest of what it printed.
    std::string Stop() {
        if (process_.pid() > 0) kill(process_.pid(), SIGTERM);
        return process_.ReadAllAndWait();
    }

  private:
    TestProcess process_;
};
