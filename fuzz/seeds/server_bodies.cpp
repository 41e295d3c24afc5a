/*
 * Gives the three body readers a server list, a notice and a login history, plus one history
 * record alone.
 */
#include "startup/ServerHistoryInfo.h"
#include "seeds.h"

QEL_SEEDS(server_bodies) {
  out.Add("list", R"({"closeDesc":"维护中","servers":[{"groupId":1,"groupName":"一区","language":"",)"
                  R"("servers":[{"id":101,"ip":"10.0.0.1","port":"8001","name":"s1","random":5,"state":2,"isShow":1}]}],)"
                  R"("gates":[{"id":1,"ip":"10.0.0.9","port":9000,"random":1,"groups":[1]}]})");
  // The end is text with spaces around its digits, while start and open are plain numbers.
  out.Add("notice", R"({"start":638000000000000000,"end":" 638100000000000000 ","open":638200000000000000,)"
                    R"("notice":1,"english":"Down for maintenance","default":"维护"})");
  Base::StartUp::ServerHistoryInfo info;
  info.roleId = 9001;
  info.roleName = "hero";
  info.serverId = 101;
  info.level = 30;
  info.headId = 2;
  info.loginTime = 1700000000;
  const std::string record = info.ToJson().ToString();
  // The second record has its serverId as text and a loginTime that is no number.
  out.Add("history", R"({"his":[)" + record + R"(,{"serverId":"7","loginTime":"x","roleId":1}],"ser":[101,7]})");
  // The harness also reads its whole input as a single record.
  out.Add("record", record);
}
