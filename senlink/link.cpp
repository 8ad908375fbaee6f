/*
 * Resolves which link a thread works on and gives each link its port record and transaction
 * counters. The default link binds sendstat, bwait and its port record to the exported globals and
 * npTTYInfo; any other link owns its own. SenlinkUseLink stores a per-thread choice that
 * CurrentLink reads, falling back to the default link when none is set.
 */
#include "senlink/link.h"

#include <new>

#include "senlink/serial/port.h"

SenlinkLink::SenlinkLink(bool is_default)
    : is_default(is_default),
      sendstat(is_default ? ::sendstat : own_sendstat_),
      bwait(is_default ? ::bwait : own_bwait_) {
    // A port handle of -1 marks the link's own record as having no open port.
    own_info_.port_handle = -1;
    own_info_.byte_size = 8;
}

SenlinkLink::~SenlinkLink() { senlink::LinkClose(*this); }

tagTTYINFO* SenlinkLink::Info() {
    if (!is_default) return &own_info_;
    if (!npTTYInfo) CreateTTYInfo();
    return npTTYInfo;
}

namespace senlink {

namespace {

thread_local SenlinkLink* t_link = nullptr;

}  // namespace

// Only created on first use, and never deleted.
SenlinkLink& DefaultLink() {
    // Lives as long as the process: the receive thread may outlast static
    // destruction, as the port record always has.
    static SenlinkLink* const link = new SenlinkLink(true);
    return *link;
}

SenlinkLink& CurrentLink() { return t_link ? *t_link : DefaultLink(); }

}  // namespace senlink

extern "C" {

SENLINK_API SenlinkLink* SenlinkDefaultLink(void) { return &senlink::DefaultLink(); }

SENLINK_API SenlinkLink* SenlinkLinkCreate(void) { return new (std::nothrow) SenlinkLink(false); }

SENLINK_API void SenlinkLinkDestroy(SenlinkLink* link) {
    if (!link) return;
    // The default link is only closed, never freed, since DefaultLink keeps returning it.
    if (link->is_default) {
        senlink::LinkClose(*link);
        return;
    }
    delete link;
}

// Returns the link in force before, so the caller can restore it; passing null sends the thread
// back to the default link.
SENLINK_API SenlinkLink* SenlinkUseLink(SenlinkLink* link) {
    SenlinkLink* previous = &senlink::CurrentLink();
    senlink::t_link = link;
    return previous;
}

SENLINK_API SenlinkLink* SenlinkCurrentLink(void) { return &senlink::CurrentLink(); }

}  // extern "C"
