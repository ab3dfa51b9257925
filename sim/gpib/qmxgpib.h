/* The project's GPIB library: linux-gpib's device calls, answered by qmxsim over
 * the Unix socket named by $QMXSIM_GPIB_SOCKET (default /tmp/qmxsim-gpib.sock).
 * Declared here for the simulator's own tests; the program loads the library
 * with dlopen and declares what it uses itself. */
#ifndef QMXGPIB_H
#define QMXGPIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* ibsta bits */
#define QMXGPIB_ERR 0x8000
#define QMXGPIB_TIMO 0x4000
#define QMXGPIB_END 0x2000
#define QMXGPIB_CMPL 0x0100

/* iberr codes */
#define QMXGPIB_EDVR 0
#define QMXGPIB_ENOL 2
#define QMXGPIB_EARG 4
#define QMXGPIB_EABO 6

/* end-of-string mode bits of ibeos(): the character in the low byte */
#define QMXGPIB_REOS 0x0400
#define QMXGPIB_XEOS 0x0800
#define QMXGPIB_BIN 0x1000

extern volatile int ibsta, iberr, ibcnt;
extern volatile long ibcntl;

int ibfind(const char* name);
int ibdev(int board, int pad, int sad, int timo, int send_eoi, int eosmode);
int ibonl(int ud, int online);
int ibpad(int ud, int pad);
int ibsad(int ud, int sad);
int ibeos(int ud, int eosmode);
int ibeot(int ud, int send_eoi);
int ibtmo(int ud, int timo);
int ibconfig(int ud, int option, int value);
int ibask(int ud, int option, int* value);
int ibwrt(int ud, const void* buf, long count);
int ibrd(int ud, void* buf, long count);
int ibclr(int ud);
int ibloc(int ud);
int ibtrg(int ud);
int ibrsp(int ud, char* spr);
int ibwait(int ud, int mask);
int ThreadIbsta(void);
int ThreadIberr(void);
int ThreadIbcnt(void);
long ThreadIbcntl(void);
const char* gpib_error_string(int error);

#ifdef __cplusplus
}
#endif

#endif
