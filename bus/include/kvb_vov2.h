/* KVB_VOV2: access to the RS485 bus of KVB door controllers.
 *
 * The library owns the serial ports. It lists them, opens one per connection, finds the bus variant,
 * sends frames when the bus allows it and reports every bus event by posting a message to an event
 * target that the caller owns. All buffers belong to the caller; the library copies in and out during a
 * call and keeps no pointer to them. */
#ifndef KVB_VOV2_H
#define KVB_VOV2_H

#include <stdbool.h>
#include <stdint.h>

#if defined(KVB_VOV2_BUILDING)
#define KVB_API __attribute__((visibility("default")))
#else
#define KVB_API
#endif

/* A result that carries an error is not to be dropped unseen. */
#if defined(__cplusplus)
#define KVB_NODISCARD [[nodiscard]]
#elif defined(__GNUC__)
#define KVB_NODISCARD __attribute__((warn_unused_result))
#else
#define KVB_NODISCARD
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event target: stands where a window handle stands on other platforms. The library calls post() from
 * any of its threads; post() must queue the message and return at once (never run the handler in the
 * poster's thread). The target must outlive every use the library makes of it: the port-list target
 * until KVB_startEventHandling(0, 0), a connection's target until KVB_disconnect(). */
typedef struct KVB_EventTarget {
  void (*post)(void *context, uint32_t message, uint32_t wParam, uint32_t lParam);
  void *context;
} KVB_EventTarget;

/* The "window handle" argument of the exports. NULL plays the role of a window handle of 0. */
typedef const KVB_EventTarget *KVB_HWND;

/* Bus events (wParam). Port events: lParam = port id (low 16 bits) | value << 16. Port-list events:
 * lParam = port id. */
enum {
  KVB_EVENT_CONNECTED = 0,
  KVB_EVENT_FRAME_RECEIVED = 1,
  KVB_EVENT_FREE_TO_SEND = 2,
  KVB_EVENT_FRAME_SENT = 3,
  KVB_EVENT_PORT_NEW = 20,
  KVB_EVENT_PORT_LOST = 21,
  KVB_EVENT_PORT_LISTED = 24,
  KVB_EVENT_BUS_SWITCHED = 100,
  KVB_EVENT_PROM_RECORD = 200,
  KVB_EVENT_PROM_FULL = 210,
  KVB_EVENT_STATUS = 800,
  KVB_EVENT_ERROR = 1000
};

/* Values of KVB_EVENT_STATUS. */
enum {
  KVB_STATUS_SWITCH_STARTED = 1,
  KVB_STATUS_PORT_9600_EVEN = 2,
  KVB_STATUS_PORT_19200_EVEN = 3,
  KVB_STATUS_PORT_19200_NONE = 5,
  KVB_STATUS_MASTER = 6,
  KVB_STATUS_SWITCH_DESA_9600 = 9,
  KVB_STATUS_SWITCH_DESA_19200 = 10,
  KVB_STATUS_PD_POSITION = 14,
  KVB_STATUS_DESA_POSITION = 15,
  KVB_STATUS_DESB_POSITION = 16,
  KVB_STATUS_SYNCHRONISED = 55,
  KVB_STATUS_TOKEN_SEEN = 56,
  /* Linux: the port thread got no real-time priority (neither SCHED_FIFO within RLIMIT_RTPRIO nor
     RealtimeKit granted it); posted once per connection when its thread starts, after
     KVB_EVENT_CONNECTED. The library's trace says what each way answered. */
  KVB_STATUS_NO_REALTIME = 60
};

/* Values of KVB_EVENT_ERROR. */
enum {
  /* Linux: a port that does not open reports one of these; the system's errno, which could pass for
     one of the library's own codes, stands with its text in the trace. */
  KVB_ERROR_PORT_IN_USE = 5,    /* EBUSY: another program holds the port */
  KVB_ERROR_PORT_ACCESS = 101,  /* EACCES, EPERM, EROFS: permission denied */
  KVB_ERROR_NOT_A_PORT = 102,   /* ENOTTY, EINVAL: the device is no serial port */
  KVB_ERROR_PORT_IO = 103,      /* EIO: the device does not answer */
  KVB_ERROR_PORT_FAILED = 104,  /* any other refusal of the open */
  KVB_ERROR_PORT_CHANGED = 105, /* ESTALE: the path led to another device while it was opened */
  KVB_ERROR_SET_STATE = 22,
  KVB_ERROR_SET_TIMEOUTS = 23,
  KVB_ERROR_SETUP = 24,
  KVB_ERROR_PURGE = 25,
  KVB_ERROR_PORT_NOT_FOUND = 100, /* also Linux: ENOENT, ENODEV, ENXIO, ENOTDIR */
  KVB_ERROR_ANSWER_TIMEOUT = 500,
  KVB_ERROR_QUEUE_DROPPED = 501,
  KVB_ERROR_FRAME_LENGTH = 1003,
  KVB_ERROR_FRAME_CHECKSUM = 1004,
  KVB_ERROR_FRAME_START = 1005,
  KVB_ERROR_FRAME_OVERRUN = 1006
};

/* BusType */
enum {
  KVB_BUS_PHASE3 = -3,
  KVB_BUS_PHASE2 = -2,
  KVB_BUS_AUTO = -1,
  KVB_BUS_NONE = 0,
  KVB_BUS_SLAVE = 1,
  KVB_BUS_MASTER = 2,
  KVB_BUS_DESA_9600 = 3,
  KVB_BUS_DESA_19200 = 4,
  KVB_BUS_DESB_9600 = 5,
  KVB_BUS_DESB_19200 = 6,
  KVB_BUS_OFF = 7,
  KVB_BUS_MASTER_115200E = 8,
  KVB_BUS_MASTER_9600E = 9,
  KVB_BUS_MASTER_19200E = 10
};

/* InterfaceType */
enum { KVB_PORT_OTHER = 0, KVB_PORT_SERIAL = 1, KVB_PORT_FTDI = 2, KVB_PORT_USB = 3, KVB_PORT_FTDI_POOR = 4 };

/* FrameKind */
enum {
  KVB_FRAME_SHORT = 1,
  KVB_FRAME_LONG = 2,
  KVB_FRAME_ACK = 3,
  KVB_FRAME_PD_REQUEST = 4,
  KVB_FRAME_PD_POS = 5,
  KVB_FRAME_DESA_REQUEST = 6,
  KVB_FRAME_DESA_POS = 7,
  KVB_FRAME_DESB_REQUEST = 8,
  KVB_FRAME_DESB_POS = 9
};

/* Result codes */
enum {
  KVB_ERR_WRITE = -2,
  KVB_ERR_WMI_SECURITY = -2,
  KVB_ERR_WMI_LOCATOR = -3,
  KVB_ERR_WMI_CONNECT = -4,
  KVB_ERR_WMI_BLANKET = -5,
  KVB_ERR_WMI_QUERY = -6,
  KVB_ERR_ARGUMENT = -10,
  KVB_ERR_NO_PROM_BUFFER = -10,
  KVB_ERR_FEW_PORTS = -20,
  KVB_ERR_BUFFER_TOO_SMALL = -31,
  KVB_ERR_UNKNOWN_PORT = -100,
  KVB_ERR_PORT_NOT_OPEN = -101,
  KVB_ERR_PORT_BUSY = -200,
  KVB_ERR_QUEUE_FULL = -400,
  KVB_ERR_DATA_TOO_LONG = -402,
  KVB_ERR_NO_DATA = -450
};

/* Most data bytes of a long frame built for sending. */
#define KVB_MAX_SEND_DATA 247

/* Version */
KVB_NODISCARD KVB_API int KVB_getDLLVersion(char *buf, int bufLen);

/* Event handling and port list */
KVB_NODISCARD KVB_API int KVB_startEventHandling(KVB_HWND hwnd, uint32_t message);
KVB_NODISCARD KVB_API int KVB_getAllPorts(void);
KVB_NODISCARD KVB_API int KVB_getInterfaceName(int32_t id, char *buf, uint32_t bufLen);
KVB_NODISCARD KVB_API int KVB_getInterfaceType(int32_t id);
KVB_NODISCARD KVB_API bool KVB_isInterfaceFree(int32_t id);
/* Linux: the environment variable that sets the trace level (0 to 6) for one run, over KVB_LOG.ini;
   read when the trace log starts (KVB_startEventHandling). */
#define KVB_TRACE_LEVEL_ENV "KVB_TRACE_LEVEL"

/* name: a port name (COM5), or on Linux also the device path of a listed port (/dev/ttyUSB0, a
   /dev/serial/by-id link). */
KVB_NODISCARD KVB_API int KVB_getInterfaceIdByName(const char *name);

/* Connection */
KVB_NODISCARD KVB_API int KVB_connectEvent(int32_t id, KVB_HWND hwnd, uint32_t message);
KVB_NODISCARD KVB_API int KVB_connectEventWithType(int32_t id, KVB_HWND hwnd, uint32_t message,
                                                   int32_t busType, bool busSearch);
KVB_NODISCARD KVB_API int KVB_disconnect(int32_t id);
KVB_NODISCARD KVB_API int KVB_getBusType(int32_t id);

/* Frames */
KVB_NODISCARD KVB_API int KVB_sendFrame(int32_t id, int32_t kind, int32_t cmd, int32_t addr, int32_t len,
                                        const uint8_t *data);
KVB_NODISCARD KVB_API int KVB_getFrame(int32_t id, uint8_t *cmd, uint8_t *addr, int32_t bufLen, uint8_t *buf,
                                       int32_t *len);

/* Promiscuous mode */
KVB_NODISCARD KVB_API bool KVB_startPromisciousMode(int32_t id, int32_t capacity);
KVB_NODISCARD KVB_API bool KVB_stopPromisciousMode(int32_t id);
KVB_NODISCARD KVB_API int KVB_readNextPromisciousModeRecord(int32_t id, uint8_t *cmd, uint8_t *addr,
                                                            int32_t bufLen, uint8_t *buf, int32_t *len);
KVB_NODISCARD KVB_API bool KVB_deletePromisciousModeRecords(int32_t id);

/* Trace */
KVB_API void KVB_writeToLog(const char *text);

#ifdef __cplusplus
}
#endif

#endif /* KVB_VOV2_H */
