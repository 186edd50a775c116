-- Protocol identifiers: main protocols and WLPP sub-protocols.
return {
    NULL = 0,
    UNKNOWN = 1,
    HTTP = 2,
    RTSP = 3,
    WS = 4,
    WLPP = 20,
    WLPP_MULTICAST = 21,
    WLPP_BROADCAST = 22,
    MEDIA = 0,
    UPGRADE = 1,
    FTP = 2,
}
