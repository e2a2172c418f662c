#include "timeswitch/gui/ts_tab_state.h"

std::atomic<int32_t> g_prgListOk{0};
std::atomic<int32_t> g_needtosave{0};
std::atomic<int32_t> g_needtowrite{0};

void ResetTsTabState() {
  g_prgListOk = 0;
  g_needtosave = 0;
  g_new_pc_data = 0;
  g_needtowrite = 0;
}
