/* A Modbus slave for the driver's interoperability tests, served by libmodbus.
 *
 *   libmodbus_slave rtu DEVICE [SLAVE]   RTU on a serial device (19200 8N1)
 *   libmodbus_slave tcp PORT [DELAY_US]  TCP on 127.0.0.1; each answer DELAY_US after its request
 *   libmodbus_slave tcp6 PORT [DELAY_US] TCP on ::1
 *
 * TCP serves several clients at once. Coils and discrete inputs alternate 1, 0, 1, ...;
 * holding registers hold 1000 + address, input registers 2000 + address. Prints "ready" once
 * it serves; runs until killed. */
#include <errno.h>
#include <modbus/modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#define SIZE 3000

/* Serves every TCP client that connects, several at a time. */
static void serve_tcp(modbus_t* ctx, int server, modbus_mapping_t* map, uint8_t* query, useconds_t delay)
{
    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    int last = server;
    for (;;) {
        fd_set ready = all;
        if (select(last + 1, &ready, NULL, NULL, NULL) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int fd = 0; fd <= last; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (fd == server) {
                int client = accept(server, NULL, NULL);
                if (client >= 0 && client < FD_SETSIZE) {
                    FD_SET(client, &all);
                    if (client > last)
                        last = client;
                } else if (client >= 0) {
                    close(client);
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            int n = modbus_receive(ctx, query);
            if (n > 0) {
                if (delay > 0)
                    usleep(delay);
                modbus_reply(ctx, query, n, map);
            } else if (n < 0) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s rtu DEVICE [SLAVE] | tcp PORT [DELAY_US] | tcp6 PORT [DELAY_US]\n", argv[0]);
        return 2;
    }
    int tcp6 = strcmp(argv[1], "tcp6") == 0;
    int tcp = tcp6 || strcmp(argv[1], "tcp") == 0;
    modbus_t* ctx = tcp6  ? modbus_new_tcp_pi("::1", argv[2])
                    : tcp ? modbus_new_tcp("127.0.0.1", atoi(argv[2]))
                          : modbus_new_rtu(argv[2], 19200, 'N', 8, 1);
    if (ctx == NULL) {
        fprintf(stderr, "cannot create the context: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_mapping_t* map = modbus_mapping_new(SIZE, SIZE, SIZE, SIZE);
    for (int i = 0; i < SIZE; ++i) {
        map->tab_bits[i] = map->tab_input_bits[i] = (uint8_t)(i % 2 == 0);
        map->tab_registers[i] = (uint16_t)(1000 + i);
        map->tab_input_registers[i] = (uint16_t)(2000 + i);
    }
    int server = -1;
    if (tcp) {
        server = tcp6 ? modbus_tcp_pi_listen(ctx, 8) : modbus_tcp_listen(ctx, 8);
        if (server < 0) {
            fprintf(stderr, "cannot listen: %s\n", modbus_strerror(errno));
            return 1;
        }
        printf("ready\n");
        fflush(stdout);
    } else {
        modbus_set_slave(ctx, argc > 3 ? atoi(argv[3]) : 1);
        if (modbus_connect(ctx) != 0) {
            fprintf(stderr, "cannot open %s: %s\n", argv[2], modbus_strerror(errno));
            return 1;
        }
        printf("ready\n");
        fflush(stdout);
    }
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    if (tcp) {
        serve_tcp(ctx, server, map, query, argc > 3 ? (useconds_t)atoi(argv[3]) : 0);
    } else {
        for (;;) {
            int n = modbus_receive(ctx, query);
            if (n > 0)
                modbus_reply(ctx, query, n, map);
            else if (n < 0 && (errno == EBADF || errno == EIO))
                break;
        }
    }
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}
