// variables view steps (being written).
export default {
  name: "variables",
  async run() {},
};
