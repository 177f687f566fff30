#include "net/listenport.h"

#include "core/settings.h"
#include "core/util/options.h"

unsigned short GetDefaultPeerPort() {
    return fTestNet ? 17143 : 7143;
}

int GetPeerListenPort() {
    return static_cast<int>(GetOptionInt64("-port", GetDefaultPeerPort()));
}
