#include "senlink/serial/stream.h"

namespace senlink {

std::unique_ptr<Stream> OpenStream(const std::string& name, OpenFailure* failure) {
    return OpenTtyStream(name, failure);
}

}  // namespace senlink
