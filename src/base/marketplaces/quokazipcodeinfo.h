#pragma once

#include <QString>

// One postal-code zone of Quoka's place look-up; the fields carry the answer's key names.
class QuokaZipCodeInfo
{
public:
    QString display_text;
    QString city_id;
    QString zip_code_id;
    QString zip_code;
    QString city_name;
    QString country_id;
    QString state_id;
    QString state_name;
    QString suburb_id;
    QString suburb_name;
    QString geo_klat;
    QString geo_klng;
    QString geo_glat;
    QString geo_glng;
};
