# sources of this subsystem: list(APPEND VELKOR_SOURCES ...) / list(APPEND VELKOR_KERNEL_SOURCES ...)
