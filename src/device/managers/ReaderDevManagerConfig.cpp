// Configuration of a card in a reader: the complex-PIN item to the FIDO
// applet (authenticatorConfig is the common one, in NFCCTAP_MSG).
#include "device/ctap/AuthnrConfig.h"
#include "device/managers/ReaderDevManager.h"

uint32_t ReaderDevManager::WriteComplexPinItem(DevRecord* h, const SecureBytes& apdu) {
    return WithFidoApplet(h, MarksBusy::No, [&](Link& link) {
        return WriteConfigItem(link, apdu.data(), apdu.size32(), DEV_ERR_CONFIG_REFUSED);
    });
}
