#include "state/window_state.h"

std::atomic<int> handle{0};
std::atomic<int> adjustor_handleG{0};
std::atomic<int> doorcontrol_handleG{0};
std::atomic<int> timeswitch_handleG{0};
std::atomic<int> info_handleG{0};
std::atomic<int> log_conv_handleG{0};
std::atomic<int> zorvik_production_test_handleG{0};
std::atomic<int> paralistedit_handleG{0};
std::atomic<int> tabCtrlG{0};
std::atomic<int> AsyncTimerS{0};
std::atomic<int32_t> pcok{0};
std::atomic<int32_t> needtosave{0};
std::atomic<int32_t> new_pc_data{0};
std::atomic<uint32_t> ulSerNumG{0};

void ResetWindowState() {
  for (auto *value :
       {&handle, &adjustor_handleG, &doorcontrol_handleG, &timeswitch_handleG, &info_handleG,
        &log_conv_handleG, &zorvik_production_test_handleG, &paralistedit_handleG, &tabCtrlG, &AsyncTimerS}) {
    value->store(0);
  }
  pcok = 0;
  needtosave = 0;
  new_pc_data = 0;
  ulSerNumG = 0;
}
