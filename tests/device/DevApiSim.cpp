/*
 * Looks up the named key model, applies each "key=value" setting to it, plugs a key of that model
 * into the fixture's simulator, and returns the HID path that reaches the key through its socket
 * in the fixture's folder.
 */
#include "DevApiSim.h"

#include "device/hid/HidPath.h"

std::string DevApiSimTest::PlugWith(const std::string& name, const std::string& modelName,
                                    const std::vector<std::string>& settings) {
    keysim::KeyModel model;
    EXPECT_TRUE(keysim::ModelByName(modelName, &model)) << modelName;
    for (const std::string& s : settings) {
        size_t eq = s.find('=');
        // A setting with no '=' fails the expectation but does not stop the test: the remaining
        // settings are still applied and the key is still plugged.
        EXPECT_TRUE(eq != std::string::npos &&
                    keysim::ApplyModelSetting(&model, s.substr(0, eq), s.substr(eq + 1)))
            << s;
    }
    std::string error;
    EXPECT_TRUE(sim->Plug(name, model, &error)) << error;
    return hid::HidBuildPath(model.vid, model.pid, model.iface,
                             "sim:" + dir + "/" + keysim::Simulator::SocketName(name, model));
}
