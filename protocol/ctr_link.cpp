#include "protocol/ctr_link.h"

RUN_OBJECT_STORAGE(CtrLink)

std::shared_ptr<CtrLink> OpenCtrLink() {
  return std::make_shared<CtrLink>();
}
