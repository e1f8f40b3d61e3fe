// Host strings ("address:port"): any text is read without harm, and a host
// written as text reads back as the same host.

#include "qdfuzz.h"

#include "qdhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    const QDHost host(qdfuzz::text(data, size));
    const std::string written = host.getIPandPort();
    qdfuzz::check(QDHost(written) == host, "a written host reads back the same", written);
    qdfuzz::check(QDHost(host.getIPString()).getAddress() == host.getAddress(), "an address reads back the same",
                  host.getIPString());
    return 0;
}
