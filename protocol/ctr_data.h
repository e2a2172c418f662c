#pragma once
// Controller data that the reply dispatcher stores and the tabs show, and the reply buffers that the
// door-control tab reads through their getters. Each store is written on the user-interface thread
// before its response event is signalled.
#include <cstdint>

extern char info_version_ctr[100]; // controller software version
extern char paralevel[2];          // password level digit
extern uint32_t ulDoorCycleCntG;   // door-cycle counter
extern char ctr_date[12];          // "%04i-%02i-%02i"
extern char ctr_time[12];          // "%02i:%02i:%02i"
extern uint8_t ProductionTestResult[550];

extern uint8_t aubLcdTextG[33];
extern uint8_t aubInputsStateG[5];
extern uint8_t aubOutputsStateG[3];
extern uint8_t aubSSDG[4];
extern uint8_t aubErrMemoG[320];
extern uint8_t aubInputsG[6]; // input simulation: three pairs {value, mask}, filled by the door-control tab
extern uint8_t ubErrMemoExtIdxG;

uint8_t *GetLcdTextBuffer();
uint8_t *GetInputsStateBuffer();
uint8_t *GetOutputsStateBuffer();
uint8_t *GetSSDBuffer();
uint8_t *GetErrMemoBuffer();
uint8_t *GetInputsBuffer();
// Page k (0..7) of the error-memory text pages; nullptr for any other k.
uint8_t *GetErrMemoExt(int32_t k);
// Stores one text page (at most 39 characters, terminated) in the next page slot.
void SetErrMemoExt(const uint8_t *data, uint8_t len);
void ResetErrMemoExtIndex();

// The entry whose write result the dispatcher stores.
int32_t GetWriteIndex();
void SetWriteIndex(int32_t index);

// Every store and buffer back to its initial state (start of a run; tests).
void ResetCtrData();
