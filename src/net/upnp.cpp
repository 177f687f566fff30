#include "net/upnp.h"

#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/thread.h"
#include "core/util/version.h"
#include "net/listenport.h"
#include "net/localaddr.h"
#include "net/stoppablethread.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <boost/thread/thread.hpp>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr int UPNP_DISCOVER_WAIT_MS = 2000;
constexpr int64_t UPNP_RENEW_INTERVAL_MS = 1200000; // 20 minutes
constexpr int UPNP_WAIT_SLICE_MS = 50;              // how soon a stop is noticed during discovery

CStoppableThread threadPortMapping;

struct DeviceListFree {
    void operator()(UPNPDev* pDevices) const { freeUPNPDevlist(pDevices); }
};

// What device discovery and the gateway lookup found; frees it all when the
// last owner lets go.
struct GatewayLookup {
    GatewayLookup() {
        std::memset(&urls, 0, sizeof(urls));
        std::memset(&data, 0, sizeof(data));
    }
    ~GatewayLookup() {
        // Any result but "none found" leaves URLs to free.
        if (nResult != 0) FreeUPNPUrls(&urls);
    }
    GatewayLookup(const GatewayLookup&) = delete;
    GatewayLookup& operator=(const GatewayLookup&) = delete;

    std::unique_ptr<UPNPDev, DeviceListFree> pDevices;
    UPNPUrls urls;
    IGDdatas data;
    char lanaddr[64] = {};
    int nResult = 0;
};

// Discovery waits 2 seconds for each kind of device it asks for, and the
// library cannot be interrupted, so it runs on a helper thread of its own
// while the mapping thread waits in short interruptible steps. A mapping
// thread stopped meanwhile leaves at once; the helper then finishes alone,
// touching nothing but its own result, which it frees.
std::shared_ptr<GatewayLookup> LookForGateway(const std::string& strDiscoveryInterface) {
    std::promise<std::shared_ptr<GatewayLookup>> promise;
    std::future<std::shared_ptr<GatewayLookup>> future = promise.get_future();
    try {
        std::thread([promise = std::move(promise), strDiscoveryInterface]() mutable {
            auto pLookup = std::make_shared<GatewayLookup>();
            int nError = 0;
            const char* const pszInterface =
                strDiscoveryInterface.empty() ? nullptr : strDiscoveryInterface.c_str();
            pLookup->pDevices.reset(
                upnpDiscover(UPNP_DISCOVER_WAIT_MS, pszInterface, nullptr, 0, 0, 2, &nError));
            pLookup->nResult = UPNP_GetValidIGD(pLookup->pDevices.get(), &pLookup->urls, &pLookup->data,
                                                pLookup->lanaddr, sizeof(pLookup->lanaddr));
            promise.set_value(std::move(pLookup));
        }).detach();
    } catch (const std::system_error& e) {
        DebugLogPrintf("Error creating thread: %s\n", e.what());
        return nullptr;
    }
    while (future.wait_for(std::chrono::milliseconds(UPNP_WAIT_SLICE_MS)) != std::future_status::ready)
        boost::this_thread::interruption_point();
    return future.get();
}

// The text the library gives, or a placeholder, so a log line never takes a null.
const char* UpnpText(const char* psz) {
    return psz ? psz : "(none)";
}

} // namespace

void PortMappingThread(const std::string& strDiscoveryInterface) {
    const std::string strPort = FormatString("%u", static_cast<unsigned int>(GetPeerListenPort()));

    const std::shared_ptr<GatewayLookup> pGateway = LookForGateway(strDiscoveryInterface);
    boost::this_thread::interruption_point();
    if (!pGateway) return;
    if (pGateway->nResult != 1) {
        DebugLogPrintf("No valid UPnP IGDs found\n");
        return;
    }
    const UPNPUrls& urls = pGateway->urls;
    const IGDdatas& data = pGateway->data;
    const char* const lanaddr = pGateway->lanaddr;

    if (fDiscoverLocal) {
        char externalIPAddress[40] = {};
        const int r = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, externalIPAddress);
        externalIPAddress[sizeof(externalIPAddress) - 1] = '\0';
        if (r != UPNPCOMMAND_SUCCESS) {
            DebugLogPrintf("UPnP: GetExternalIPAddress() returned %d\n", r);
        } else if (externalIPAddress[0] == '\0') {
            DebugLogPrintf("UPnP: GetExternalIPAddress failed.\n");
        } else {
            DebugLogPrintf("UPnP: ExternalIPAddress = %s\n", externalIPAddress);
            if (!AddLocal(CNetAddr(externalIPAddress, false), LOCAL_UPNP))
                DebugLogPrintf("UPnP: ignoring external address %s\n", externalIPAddress);
        }
        boost::this_thread::interruption_point();
    }

    const std::string strDesc = "Quorvelle " + GetFullVersionString();
    try {
        for (;;) {
            const int r = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, strPort.c_str(),
                                              strPort.c_str(), lanaddr, strDesc.c_str(), "TCP", nullptr, "0");
            if (r != UPNPCOMMAND_SUCCESS)
                DebugLogPrintf("AddPortMapping(%s, %s, %s) failed with code %d (%s)\n", strPort.c_str(),
                               strPort.c_str(), lanaddr, r, UpnpText(strupnperror(r)));
            else
                DebugLogPrintf("UPnP Port Mapping successful.\n");
            SleepMillis(UPNP_RENEW_INTERVAL_MS);
        }
    } catch (const boost::thread_interrupted&) {
        const int r =
            UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, strPort.c_str(), "TCP", nullptr);
        DebugLogPrintf("UPNP_DeletePortMapping() returned : %d\n", r);
        throw;
    }
}

void StopPortMapping() {
    threadPortMapping.Stop();
}

void SetPortMapping(bool fUseUPnP, const std::string& strDiscoveryInterface) {
    if (!fUseUPnP) {
        StopPortMapping();
        return;
    }
    threadPortMapping.Start("upnp", [strDiscoveryInterface] { PortMappingThread(strDiscoveryInterface); });
}

bool IsPortMappingStarted() {
    return threadPortMapping.IsStarted();
}
