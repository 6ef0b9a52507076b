// Helpers for device API tests against simulated keys.
#pragma once
#include <string>

#include "KeyModel.h"
#include "SimFixture.h"

class DevApiSimTest : public SimFixture {
  protected:
    // Plugs a key of the named model with plug-time settings ("key=value"
    // each) and returns its device path.
    std::string PlugWith(const std::string& name, const std::string& model,
                         const std::vector<std::string>& settings = {});
};
