#include "Options.h"
#include "HubConfig.h"

#include "SimTestSupport.h"

#include <fstream>

#include <gtest/gtest.h>

using namespace hestio::sim;

namespace {

std::string refusal(std::vector<std::string> arguments)
{
    auto parsed = parseOptions(arguments);
    return parsed ? std::string("(accepted)") : parsed.error().message();
}

}

TEST(SimOptions, EachNumberIsAcceptedAtItsLimitsAndRefusedOnePast)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string refusal; // "(accepted)" when the value is taken
    };
    const Case cases[] = {
        { { "--port", "0" }, "(accepted)" },
        { { "--port", "65535" }, "(accepted)" },
        { { "--port", "65536" }, "--port needs a number from 0 to 65535" },
        { { "--port", "-1" }, "--port needs a number from 0 to 65535" },
        { { "--devices", "1000" }, "(accepted)" },
        { { "--devices", "1001" }, "--devices needs a number from 0 to 1000" },
        { { "--token-ttl", "1" }, "(accepted)" },
        { { "--token-ttl", "0" }, "--token-ttl needs a number of seconds from 1 to 31622400" },
        { { "--token-ttl", "31622400" }, "(accepted)" },
        { { "--token-ttl", "31622401" }, "--token-ttl needs a number of seconds from 1 to 31622400" },
        { { "--clock-offset-days", "3660" }, "(accepted)" },
        { { "--clock-offset-days", "-3660" }, "(accepted)" },
        { { "--clock-offset-days", "3661" }, "--clock-offset-days needs a whole number of days from -3660 to 3660" },
        { { "--clock-offset-days", "-3661" }, "--clock-offset-days needs a whole number of days from -3660 to 3660" },
        { { "--clock-offset-days", "7.5" }, "--clock-offset-days needs a whole number of days from -3660 to 3660" },
        { { "--seed", "18446744073709551615" }, "(accepted)" },
        { { "--seed", "18446744073709551616" }, "--seed needs a whole number of at least 0" },
        { { "--seed", "12x" }, "--seed needs a whole number of at least 0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.arguments), c.refusal) << c.arguments[0] << " " << c.arguments[1];
}

TEST(SimOptions, MissingValuesAndUnknownOptionsAreNamed)
{
    EXPECT_EQ(refusal({ "--port" }), "--port needs a value");
    EXPECT_EQ(refusal({ "--data", "" }), "--data needs a value");
    EXPECT_EQ(refusal({ "--verbose" }), "unknown option --verbose");
    EXPECT_EQ(refusal({ "--zone", "Mars/Olympus" }),
        "--zone needs a time zone name such as Europe/Berlin (Mars/Olympus is not one)");
}

TEST(SimOptions, TheDatabaseLivesInTheDataFolderUnlessGiven)
{
    auto parsed = parseOptions({ "--data", "/tmp/sim-data", "--zone", "Europe/Berlin", "--reset" });
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->dataFolder, "/tmp/sim-data");
    EXPECT_EQ(parsed->database, "/tmp/sim-data/hestio-hub.db");
    EXPECT_EQ(parsed->zone, "Europe/Berlin");
    EXPECT_TRUE(parsed->reset);

    auto elsewhere = parseOptions({ "--data", "/tmp/sim-data", "--db", "/tmp/other.db" });
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->database, "/tmp/other.db");
}

TEST(SimOptions, ARealHouseholdNamesItsBrokerByUrlAndNeverItsPassword)
{
    struct Case {
        std::string url;
        std::string outcome; // "tls host port" when taken, else the refusal
    };
    const Case cases[] = {
        { "mqtt://localhost:1883", "0 localhost 1883" },
        { "mqtt://broker", "0 broker 1883" },
        { "mqtts://broker", "1 broker 8883" },
        { "mqtts://[::1]:65535/", "1 ::1 65535" },
        { "mqtt://broker:65536", "--mqtt: the port must be a number from 1 to 65535" },
        { "mqtt://broker:0", "--mqtt: the port must be a number from 1 to 65535" },
        { "mqtt://broker:", "--mqtt: the port is missing after ':'" },
        { "mqtt://[::1", "--mqtt: the IPv6 address lacks its closing ]" },
        { "mqtt://user:secret@broker:1883", "--mqtt takes no user or password: they belong in the configuration file" },
        { "mqtt://", "--mqtt needs a host name, such as mqtt://localhost:1883" },
        { "http://broker", "--mqtt needs a URL such as mqtt://localhost:1883 or mqtts://host:8883" },
    };
    for (const auto& c : cases) {
        auto parsed = parseOptions({ "--mqtt", c.url });
        std::string outcome = parsed
            ? std::to_string(parsed->mqtt->tls) + " " + parsed->mqtt->host + " " + std::to_string(parsed->mqtt->port)
            : parsed.error().message();
        EXPECT_EQ(outcome, c.outcome) << c.url;
    }
    EXPECT_EQ(refusal({ "--demo", "--mqtt", "mqtt://b" }),
        "--demo and --mqtt exclude each other: the demo household is simulated");
    EXPECT_EQ(refusal({ "--mqtt", "mqtt://b", "--mqtt-ca", "ca.pem" }), "--mqtt-ca applies only to an mqtts:// broker");
    EXPECT_EQ(refusal({ "--demo", "--test-clock-topic", "t" }),
        "--test-clock-topic needs --mqtt: the clock is stepped over the broker");
    auto demo = parseOptions({ "--demo", "--data", "/tmp/hub" });
    ASSERT_TRUE(demo);
    EXPECT_FALSE(demo->mqtt);
    EXPECT_EQ(demo->configFile, "/tmp/hub/hub.conf");
    EXPECT_EQ(missingHouseholdText(*demo), "");
    EXPECT_EQ(missingHouseholdText(*parseOptions({ "--mqtt", "mqtt://b" })), "");
    EXPECT_EQ(missingHouseholdText(*parseOptions({ "--data", "/tmp/hub" })),
        "say which household to serve: --demo for the simulated demo household, or --mqtt URL (mqtt_url in "
        "/tmp/hub/hub.conf) for your own plugs");
}

TEST(SimOptions, TheConfigurationFileIsReadLineByLine)
{
    auto config = parseHubConfig("# broker\n mqtt_user = hub \nmqtt_password=p = q\n\nbridge_base = none\r\n");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->mqttUser, "hub");
    EXPECT_EQ(config->mqttPassword, "p = q");
    EXPECT_EQ(config->bridgeBase, "");
    EXPECT_EQ(parseHubConfig("mqtt_user hub").error().message(), "configuration line 1 needs the form key = value");
    EXPECT_EQ(
        parseHubConfig("\nmqtt_pasword = x").error().message(), "configuration line 2 has an unknown key mqtt_pasword");
    EXPECT_EQ(parseHubConfig("bridge_base = z/#").error().message(),
        "configuration line 1: the bridge's base topic must not hold + or #");

    test::ScratchFolder folder;
    EXPECT_EQ(loadHubConfig(folder.path() / "absent.conf")->bridgeBase, "zigbee2mqtt");
    std::ofstream(folder.file("hub.conf")) << "mapping_file = plugs.json\nmqtt_ca_file = /etc/ca.pem\n";
    auto loaded = loadHubConfig(folder.path() / "hub.conf");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->mappingFile, folder.file("plugs.json"));
    EXPECT_EQ(loaded->mqttCaFile, "/etc/ca.pem");
}

TEST(SimOptions, TheListeningAddressIsNumericWithAPortAndExcludesPort)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string outcome; // the address as the hub prints it, or the refusal
    };
    const std::string usage = "needs ADDRESS:PORT, such as 0.0.0.0:8443, 192.168.1.20:8443 or [::1]:8443";
    const Case cases[] = {
        { {}, "127.0.0.1:8443" },
        { { "--port", "9000" }, "127.0.0.1:9000" },
        { { "--listen", "0.0.0.0:8443" }, "0.0.0.0:8443" },
        { { "--listen", "192.168.1.20:0" }, "192.168.1.20:0" },
        { { "--listen", "[::1]:65535" }, "[::1]:65535" },
        { { "--listen", "[::]:8443" }, "[::]:8443" },
        { { "--listen", "0.0.0.0:65536" }, "--listen: the port must be a number from 0 to 65535" },
        { { "--listen", "0.0.0.0:" }, "--listen: the port must be a number from 0 to 65535" },
        { { "--listen", "0.0.0.0" }, "--listen " + usage },
        { { "--listen", "::1:8443" }, "--listen " + usage },
        { { "--listen", "[::1]8443" }, "--listen " + usage },
        { { "--listen", "hub.local:8443" }, "--listen: hub.local is not a numeric IPv4 address (" + usage + ")" },
        { { "--listen", "[0.0.0.0]:8443" }, "--listen: 0.0.0.0 is not a numeric IPv6 address (" + usage + ")" },
        { { "--listen", ":8443" }, "--listen: the address is missing (" + usage + ")" },
        { { "--listen", "0.0.0.0:8443", "--port", "9000" },
            "--listen and --port exclude each other: --port N is short for --listen 127.0.0.1:N" },
    };
    for (const auto& c : cases) {
        auto parsed = parseOptions(c.arguments);
        EXPECT_EQ(parsed ? parsed->listen.text() : parsed.error().message(), c.outcome)
            << (c.arguments.empty() ? "" : c.arguments.back());
    }
    auto pin = parseOptions({ "pin", "--data", "/tmp/hub" });
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->pinCommand);
    EXPECT_EQ(pin->dataFolder, "/tmp/hub");
}

TEST(SimOptions, TheConfigurationFileGivesBrokerAndAddressUnlessTheCommandLineDoes)
{
    auto config = parseHubConfig("mqtt_url = mqtts://broker.lan\nlisten = 0.0.0.0:8443\n");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->listen->text(), "0.0.0.0:8443");
    EXPECT_EQ(config->mqtt->host, "broker.lan");
    EXPECT_EQ(parseHubConfig("\nlisten = 0.0.0.0").error().message(),
        "configuration line 2: listen needs ADDRESS:PORT, such as 0.0.0.0:8443, 192.168.1.20:8443 or [::1]:8443");
    EXPECT_EQ(parseHubConfig("mqtt_url = mqtt://broker:0").error().message(),
        "configuration line 1: mqtt_url: the port must be a number from 1 to 65535");

    struct Case {
        std::vector<std::string> arguments;
        std::string outcome; // "listen broker", or the refusal
    };
    const Case cases[] = {
        { {}, "0.0.0.0:8443 broker.lan" },
        { { "--port", "9000" }, "127.0.0.1:9000 broker.lan" },
        { { "--listen", "[::1]:1" }, "[::1]:1 broker.lan" },
        { { "--mqtt", "mqtts://other" }, "0.0.0.0:8443 other" },
        { { "--demo" }, "0.0.0.0:8443 (none)" },
        { { "--mqtt-ca", "ca.pem" }, "0.0.0.0:8443 broker.lan" },
    };
    for (const auto& c : cases) {
        auto parsed = parseOptions(c.arguments);
        ASSERT_TRUE(parsed);
        auto applied = withHubConfig(*parsed, *config);
        EXPECT_EQ(applied ? applied->listen.text() + " " + (applied->mqtt ? applied->mqtt->host : "(none)")
                          : applied.error().message(),
            c.outcome);
    }
    // Without an mqtts broker anywhere, a certificate authority has no use.
    EXPECT_EQ(withHubConfig(*parseOptions({ "--mqtt-ca", "ca.pem" }), HubConfig {}).error().message(),
        "--mqtt-ca applies only to an mqtts:// broker");
}
