// The platform calls of Linux: the kernel's tables, read over rtnetlink (KernelTables).

#include "ifstats/IPHLPAPI.h"

#include "KernelTables.h"

GetIfTableFunc GetIfTable = &PlatformGetIfTable;
GetIpAddrTableFunc GetIpAddrTable = &PlatformGetIpAddrTable;

std::uint32_t PlatformGetIfTable(MIB_IFTABLE* table, std::uint32_t* size, bool order)
{
    return rtnl::KernelTables::Instance().GetIfTable(table, size, order);
}

std::uint32_t PlatformGetIpAddrTable(MIB_IPADDRTABLE* table, std::uint32_t* size, bool order)
{
    return rtnl::KernelTables::Instance().GetIpAddrTable(table, size, order);
}
